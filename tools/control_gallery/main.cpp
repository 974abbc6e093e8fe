// Control gallery: the editor on the in-process simulated unit, with a window
// over the page showing one of each parameter control (read, and not read),
// option buttons, choice lists, the name field, a block panel with envelope
// graphs and the typed-entry window. Once the unit has been read the window is
// saved as a PNG.
// Usage: control_gallery OUT.png
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <stb/stb_image_write.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/font_atlas.hpp"
#include "app/block_panel.hpp"
#include "app/controls/controls.hpp"
#include "app/editor_app.hpp"
#include "app/file_dialogs.hpp"
#include "audio/virtual_audio.hpp"
#include "midi/virtual_ports.hpp"
#include "params/values.hpp"
#include "sim/virtual_unit.hpp"

namespace {

// Window size in screen coordinates; the PNG takes its size from the framebuffer, which has more
// pixels on a scaled display.
constexpr int window_width = 1360;
constexpr int window_height = 880;
// Counted from just before the frame loop. Running out of time leaves the exit status at 1.
constexpr auto give_up_after = std::chrono::seconds(20);
constexpr app::Rgb accent{0xE9C24A};
constexpr app::Rgb drum_accent{0xFF6FA5};

// A copy that reads past the end of its area: a value never read.
params::Param unread(const params::Param& p) {
    // Works on a copy, so the parameter passed in keeps its own offset and can stand beside its
    // unread twin in the same card.
    params::Param copy = p;
    copy.o = 100000;
    return copy;
}

void card(app::EditorApp& app, const char* title, float width, const std::vector<params::Param>& params,
          const char* area) {
    app::begin_card(width);
    app::card_title_bar(app, title, accent);
    ImGui::Dummy(ImVec2(0, 0));
    std::vector<const params::Param*> pointers;
    // Taken by reference on purpose: the pointers then lead to the caller's vector, which outlives
    // this call. With a copy per round they would dangle before control_row reads them.
    for (const auto& p : params) pointers.push_back(&p);
    app::control_row(app, area, pointers, accent);
    app::end_card();
}

// `first`: the first frame, when the gallery is brought over the page; windows
// opened later stay in front of it.
void gallery(app::EditorApp& app, const std::vector<std::pair<std::string, std::vector<params::Param>>>& cards,
             bool first) {
    // Read anew in each frame, so the gallery keeps covering the page when the editor's layout
    // changes.
    const auto& r = app.central_rect;
    ImGui::SetNextWindowPos(ImVec2(r.x0, r.y0));
    ImGui::SetNextWindowSize(ImVec2(r.x1 - r.x0, r.y1 - r.y0));
    if (first) ImGui::SetNextWindowFocus();
    ImGui::Begin("gallery", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    app::text(app.fonts, app::Face::proportional, 20.0f, app::colour::text, "Controls");
    ImGui::SameLine(0, 8);
    app::name_field(app, "an", 14.0f);
    app::WrapRow row(12, 12);
    for (const auto& [title, params] : cards) {
        // The width has to be summed before the card is drawn, because the row gets it first. Two
        // controls of 60 give (60 + 6) * 2 = 132 for the card and 158 for its place in the row.
        float width = 0;
        for (const auto& p : params) width += app::control_width(p) + 6;
        row.item(width + 26);
        // The title decides which area the card reads: "Drum" goes with dk0, each other title with
        // prog. Renaming that card in main changes its area too.
        card(app, title.c_str(), width, params, title == "Drum" ? "dk0" : "prog");
    }
    ImGui::NewLine();
    // The filter is true for a parameter without g and for one whose g is not "Amp". Testing !p.g
    // first keeps *p.g from being read when it is empty. The second panel's filter works the same
    // way.
    app::block_panel(app, "an", "analog", accent, [](const params::Param& p) { return !p.g || *p.g != "Amp"; },
                     "Analog");
    ImGui::SameLine(0, 12);
    app::block_panel(app, "dk0", "drumPartial", drum_accent,
                     [](const params::Param& p) { return !p.g || *p.g != "Pitch Env"; }, "Partial");
    ImGui::End();
}

// Reads the frame just rendered, so it must run with the context current and before
// glfwSwapBuffers, after which the back buffer's content is undefined. False when the file could
// not be written.
bool save_png(const char* path, int width, int height) {
    std::vector<unsigned char> pixels(size_t(width) * height * 4);
    glReadBuffer(GL_BACK);
    // Four bytes per pixel make every row a multiple of 4, which is OpenGL's default pack
    // alignment, so the rows arrive without padding.
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // The writer starts at the last row in memory and steps backwards. At 1360 x 880 a row has
    // 5440 bytes, the start is at 879 * 5440 = 4781760, and the stride passed is -5440.
    const int stride = width * 4;
    // OpenGL rows run bottom-up.
    return stbi_write_png(path, width, height, 4, pixels.data() + size_t(height - 1) * stride, -stride) != 0;
}

}  // namespace

// Exit status: 0 when the PNG was written, 2 for wrong usage, 1 for everything else, including a
// closed window and a unit not read in time.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: control_gallery OUT.png\n");
        return 2;
    }
    if (!glfwInit()) return 1;
    // A 3.2 core context, which matches the GLSL version 150 given to the ImGui renderer below;
    // the two have to be changed together. macOS grants such a context only when it is forward
    // compatible.
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    GLFWwindow* window = glfwCreateWindow(window_width, window_height, "Controls", nullptr, nullptr);
    if (!window) return 1;
    glfwMakeContextCurrent(window);
    ImGui::CreateContext();
    // Without an ini file no layout is loaded or saved, so earlier runs cannot change the picture.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 150");

    const params::ParamMap map = params::load_param_map();
    auto midi = midi::VirtualMidi::create();
    auto audio = audio::VirtualAudio::create();
    audio->add_device({"Speakers", 48000.0, 0, 2});
    // The unit and the editor are given the same midi object, which is the link between them.
    sim::VirtualUnit unit(midi, map);
    app::Platform platform;
    platform.midi = midi;
    platform.audio = audio;
    platform.dialogs = std::make_shared<app::ScriptedDialogs>();
    // Ends the wait in glfwWaitEventsTimeout early. GLFW allows this call from any thread.
    platform.wake_up = [] { glfwPostEmptyEvent(); };
    platform.jdxi_tab = "Drums";
    auto editor = std::make_unique<app::EditorApp>(std::move(platform), nullptr);
    editor->fonts = app::load_fonts(1.0f);

    // Returns a copy of the map's entry, so setting the flag on `guessed` leaves the map as it is.
    auto find = [&](const char* block, const char* name) { return *params::find_param(map, block, name); };
    params::Param guessed = find("progCommon", "Program Level");
    guessed.guess = true;
    const std::vector<std::pair<std::string, std::vector<params::Param>>> cards = {
        {"Knobs",
         {find("progCommon", "Program Level"), find("progCommon", "Program Tempo"), guessed,
          unread(find("progCommon", "Program Level"))}},
        {"Drum",
         {find("drumPartial", "Assign Type"), unread(find("drumPartial", "Assign Type")),
          find("drumPartial", "Mute Group"), unread(find("drumPartial", "Mute Group")),
          find("drumPartial", "Receive Expression"), find("drumPartial", "One Shot Mode"),
          unread(find("drumPartial", "One Shot Mode")), find("drumPartial", "Pan"), find("drumPartial", "Fine Tune"),
          find("drumPartial", "Coarse Tune"), find("drumPartial", "Random Pitch Depth")}},
    };

    const auto started = std::chrono::steady_clock::now();
    // -1 until the unit has been read, then the number of frames since, counting the one in which
    // that was noticed.
    int frames_after_read = -1;
    bool first_frame = true;
    int status = 1;
    while (!glfwWindowShouldClose(window)) {
        // Returns after 30 ms even without an event, so the editor's update and the time limit
        // below go on without input.
        glfwWaitEventsTimeout(0.03);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        editor->update();
        gallery(*editor, cards, first_frame);
        first_frame = false;
        ImGui::Render();
        int w = 0, h = 0;
        glfwGetFramebufferSize(window, &w, &h);
        glViewport(0, 0, w, h);
        glClearColor(0x15 / 255.0f, 0x12 / 255.0f, 0x0E / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());

        // Matches only the beginning of the status text. The test for a negative count lets this
        // block run once.
        if (frames_after_read < 0 && editor->session.sound.status().text.rfind("Read everything in", 0) == 0) {
            frames_after_read = 0;
            // The typed-entry window, as a double-click on the tempo knob opens it.
            const params::Param tempo = find("progCommon", "Program Tempo");
            const auto value = params::read_value(editor->session.image(), "prog", tempo);
            // This frame has already been rendered, so the entry window can show up in the next
            // one at the earliest. That is one reason for the further frames before the picture is
            // taken.
            editor->typed_entry = app::TypedEntry{tempo, "prog", params::display_text(tempo, value)};
        }
        // The frame that noticed the read makes the count 1, so the picture is taken five frames
        // later, at 6. The break comes before the swap, while the back buffer still holds the
        // frame.
        if (frames_after_read >= 0 && ++frames_after_read == 6) {
            status = save_png(argv[1], w, h) ? 0 : 1;
            std::printf("%s %s\n", status == 0 ? "wrote" : "could not write", argv[1]);
            break;
        }
        glfwSwapBuffers(window);
        if (std::chrono::steady_clock::now() - started > give_up_after) {
            std::fprintf(stderr, "the simulated unit was not read: %s\n", editor->session.sound.status().text.c_str());
            break;
        }
    }
    // The editor goes first, while the ImGui and OpenGL contexts it was used with still exist. The
    // backends follow, then the ImGui context, and the window with its OpenGL context last.
    editor.reset();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return status;
}
