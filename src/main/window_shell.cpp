#include "main/window_shell.hpp"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <cstdio>
#include <string>

namespace entry {

namespace {

constexpr int initial_width = 1360;
constexpr int initial_height = 880;
constexpr int minimum_width = 1000;
constexpr int minimum_height = 640;
// Window background: #15171C.
constexpr float background[3] = {0x15 / 255.0f, 0x17 / 255.0f, 0x1C / 255.0f};

std::string last_glfw_error;

void remember_glfw_error(int, const char* description) { last_glfw_error = description ? description : "unknown"; }

int fail(const std::string& what) {
    std::fprintf(stderr, "Error: %s\n", what.c_str());
    return 1;
}

}  // namespace

int run_window() {
    glfwSetErrorCallback(remember_glfw_error);
    if (!glfwInit()) return fail(last_glfw_error.empty() ? "could not start the window system" : last_glfw_error);

    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    GLFWwindow* window = glfwCreateWindow(initial_width, initial_height, "Synthdesk", nullptr, nullptr);
    if (!window) {
        std::string why = last_glfw_error.empty() ? "could not create the window" : last_glfw_error;
        glfwTerminate();
        return fail(why);
    }
    glfwSetWindowSizeLimits(window, minimum_width, minimum_height, GLFW_DONT_CARE, GLFW_DONT_CARE);
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::StyleColorsDark();
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 150");

    while (!glfwWindowShouldClose(window)) {
        glfwWaitEventsTimeout(0.25);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        ImGui::Render();
        int w = 0, h = 0;
        glfwGetFramebufferSize(window, &w, &h);
        glViewport(0, 0, w, h);
        glClearColor(background[0], background[1], background[2], 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glfwSwapBuffers(window);
    }

    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}

}  // namespace entry
