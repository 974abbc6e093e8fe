// The floor for the editor's start-up: a bare GLFW + OpenGL 3 + Dear ImGui
// window from the same libraries, one small panel in ImGui's built-in font.
// Prints "first frame after MS ms" like the editor does (counted from
// SYNTHDESK_LAUNCH_NS when set), and with SYNTHDESK_REPORT_FIRST_FRAME set
// also its steps, "start-up: STEP at MS ms" (main, window, renderer, drawn),
// named as the editor names the same steps; then waits for SIGTERM.
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "util/launch_clock.hpp"

namespace {
std::atomic<bool> stop{false};
void on_signal(int) { stop.store(true); }
}  // namespace

int main() {
    const auto start = util::launch_clock();
    const bool report = std::getenv("SYNTHDESK_REPORT_FIRST_FRAME") != nullptr;
    if (report) std::fprintf(stderr, "start-up: main at %.1f ms\n", util::ms_since(start));
    if (!glfwInit()) return 1;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    GLFWwindow* window = glfwCreateWindow(1360, 880, "Bare window", nullptr, nullptr);
    if (!window) return 1;
    glfwMakeContextCurrent(window);
    if (report) std::fprintf(stderr, "start-up: window at %.1f ms\n", util::ms_since(start));
    glfwSwapInterval(1);
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 150");
    std::signal(SIGTERM, on_signal);
    bool first = true;
    while (!glfwWindowShouldClose(window) && !stop.load()) {
        if (first) glfwPollEvents();
        else glfwWaitEventsTimeout(0.25);
        ImGui_ImplOpenGL3_NewFrame();
        if (first && report) std::fprintf(stderr, "start-up: renderer at %.1f ms\n", util::ms_since(start));
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        ImGui::Begin("Bare");
        ImGui::Text("A bare window");
        ImGui::Button("Button");
        ImGui::End();
        ImGui::Render();
        int w = 0, h = 0;
        glfwGetFramebufferSize(window, &w, &h);
        glViewport(0, 0, w, h);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        if (first && report) std::fprintf(stderr, "start-up: drawn at %.1f ms\n", util::ms_since(start));
        glfwSwapBuffers(window);
        if (first) {
            first = false;
            glFinish();
            std::fprintf(stderr, "first frame after %.1f ms\n", util::ms_since(start));
        }
    }
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
