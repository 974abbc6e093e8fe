#include "main/window_shell.hpp"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <functional>
#include <future>
#include <system_error>
#include <algorithm>
#include <vector>

#include "app/editor_app.hpp"
#include "app/file_dialogs.hpp"
#include "app/pointer_taps.hpp"
#include "app/font_atlas.hpp"
#include "app/font_cache.hpp"
#include "app/settings.hpp"
#include "app/settings_keeper.hpp"
#include "params/values.hpp"
#include "app/start_gate.hpp"
#include "app/style.hpp"
#include "app/window_geometry.hpp"
#include "main/window_platform.hpp"
#include "audio/audio_system.hpp"
#include "library/backup_lock.hpp"
#include "midi/ports.hpp"
#include "util/files.hpp"
#include "util/launch_clock.hpp"

namespace entry {

namespace {

constexpr int initial_width = 1360;
constexpr int initial_height = 880;
constexpr int minimum_width = 1000;
constexpr int minimum_height = 640;

std::string last_glfw_error;

// SIGTERM and SIGINT close the window as its close button would, so the
// settings are saved; the loop looks at this at least every 250 ms.
std::atomic<bool> close_requested{false};
void request_close(int) { close_requested.store(true); }

// When set, the time from the program's launch to the first frame on screen
// is printed on standard error (the start-up benchmark reads it; see
// util::launch_clock).
bool report_first_frame() {
    const char* value = std::getenv("SYNTHDESK_REPORT_FIRST_FRAME");
    return value && *value == '1';
}

// With the report on, the steps before the first frame, each as it ends:
// "start-up: STEP at MS ms" (where the time goes, for the benchmark's reader).
class StartUpSteps {
public:
    explicit StartUpSteps(util::LaunchClock::time_point launched)
        : launched_(launched), on_(report_first_frame()) {}
    void done(const char* step) const {
        if (on_) std::fprintf(stderr, "start-up: %s at %.1f ms\n", step, util::ms_since(launched_));
    }

private:
    util::LaunchClock::time_point launched_;
    bool on_;
};

// When set, each status the window shows is printed on standard error once the
// frame that shows it is drawn: "status: KIND: TEXT", and so is the name of
// the program the pages show when it changes: "program: NAME" (the end-to-end
// tests wait on these lines instead of on the screen).
bool report_status() {
    const char* value = std::getenv("SYNTHDESK_REPORT_STATUS");
    return value && *value == '1';
}

const char* status_kind_name(app::StatusKind kind) {
    switch (kind) {
        case app::StatusKind::success: return "success";
        case app::StatusKind::error: return "error";
        case app::StatusKind::plain: break;
    }
    return "plain";
}

void remember_glfw_error(int, const char* description) { last_glfw_error = description ? description : "unknown"; }

int fail(const std::string& what) {
    std::fprintf(stderr, "Error: %s\n", what.c_str());
    return 1;
}

// Set by everything that may change what the window shows: input, the
// window system, and the wake-ups of the worker and the background jobs. A
// wait at the idle pace that ends with none of it builds no frame.
std::atomic<bool> news{true};
// Even then a frame is built this often, for whatever changes unannounced.
constexpr auto quiet_frame_interval = std::chrono::seconds(5);

// The MIDI worker may call the wake-up after the window is gone: it checks
// that the window system is still there.
struct WakeGate {
    std::mutex mutex;
    bool open = true;
    void wake() {
        news.store(true);
        std::lock_guard lock(mutex);
        if (open) glfwPostEmptyEvent();
    }
    void close() {
        std::lock_guard lock(mutex);
        open = false;
    }
};

std::optional<std::string> jdxi_tab_variable() {
    const char* value = std::getenv("JDXI_TAB");
    if (!value) return std::nullopt;
    return std::string(value);
}

// Builds the fonts on a thread of their own; on the caller's when no thread
// can be started.
std::future<app::BuiltFonts> build_fonts_beside(float scale) {
    auto build = [scale] { return app::build_fonts(scale, app::font_cache_path()); };
    try {
        return std::async(std::launch::async, build);
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, build);
    }
}

// Pixels per point of the window's framebuffer (above 1 on HiDPI screens).
float framebuffer_scale(GLFWwindow* window) {
    int w = 0, h = 0, fw = 0, fh = 0;
    glfwGetWindowSize(window, &w, &h);
    glfwGetFramebufferSize(window, &fw, &fh);
    if (w <= 0 || fw <= 0) return 1.0f;
    return std::max(1.0f, float(fw) / float(w));
}

// The bytes of what a frame puts on screen (its draw lists). A frame that
// looks exactly like the one on screen is not rendered again, so an idle
// window costs next to nothing even on a software renderer. Comparing in
// place costs a memcmp over the lists; only a changed frame is copied.
class FrameSnapshot {
public:
    // True when `data` differs from the last frame seen, which it then becomes.
    bool changed(const ImDrawData* data) {
        at_ = 0;
        same_ = true;
        put(&data->DisplaySize, sizeof data->DisplaySize);
        for (int i = 0; i < data->CmdListsCount; ++i) {
            const ImDrawList* list = data->CmdLists[i];
            put(&list->VtxBuffer.Size, sizeof list->VtxBuffer.Size);
            put(list->VtxBuffer.Data, size_t(list->VtxBuffer.Size) * sizeof(ImDrawVert));
            put(&list->IdxBuffer.Size, sizeof list->IdxBuffer.Size);
            put(list->IdxBuffer.Data, size_t(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
            for (const ImDrawCmd& cmd : list->CmdBuffer) {
                put(&cmd.ClipRect, sizeof cmd.ClipRect);
                put(&cmd.TextureId, sizeof cmd.TextureId);
                put(&cmd.ElemCount, sizeof cmd.ElemCount);
            }
        }
        if (same_ && at_ == bytes_.size()) return false;
        bytes_.resize(at_);
        return true;
    }

private:
    void put(const void* from, size_t size) {
        const auto* p = static_cast<const uint8_t*>(from);
        if (same_ && at_ + size <= bytes_.size() && std::memcmp(bytes_.data() + at_, p, size) == 0) {
            at_ += size;
            return;
        }
        if (same_) {
            same_ = false;
            bytes_.resize(at_);  // from here on the new frame is appended
        }
        bytes_.insert(bytes_.end(), p, p + size);
        at_ += size;
    }

    std::vector<uint8_t> bytes_;
    size_t at_ = 0;
    bool same_ = true;
};

// Set when the window system asks for the content again (exposed, resized).
std::atomic<bool> refresh_requested{true};
void on_refresh(GLFWwindow*) {
    refresh_requested.store(true);
    news.store(true);
}
// Set when the window's size or content scale changes, so the pixels per
// point are looked up again (asking every frame costs round trips to the
// display server).
std::atomic<bool> geometry_changed{true};
void on_size(GLFWwindow*, int, int) {
    geometry_changed.store(true);
    news.store(true);
}
void on_content_scale(GLFWwindow*, float, float) {
    geometry_changed.store(true);
    news.store(true);
}

// Input the toolkit's backend takes too: installed before it, so that it
// hands each event on to these after its own handling.
app::PointerTaps pointer_taps;
void on_cursor(GLFWwindow*, double, double) {
    pointer_taps.moved();
    news.store(true);
}
void on_button(GLFWwindow*, int button, int action, int) {
    if (action == GLFW_PRESS) pointer_taps.pressed(button);
    news.store(true);
}
void on_scroll(GLFWwindow*, double, double) { news.store(true); }
void on_char(GLFWwindow*, unsigned int) { news.store(true); }
void on_enter(GLFWwindow*, int) {
    pointer_taps.moved();
    news.store(true);
}
void on_focus(GLFWwindow*, int) {
    pointer_taps.moved();
    news.store(true);
}
// Paths of files dropped onto the window (UTF-8), taken by the next frame.
// The window system calls back on the window thread, inside the event wait.
std::vector<std::string> dropped;
void on_drop(GLFWwindow*, int count, const char** paths) {
    for (int i = 0; i < count; ++i) dropped.emplace_back(paths[i]);
    news.store(true);
}
void watch_input(GLFWwindow* window) {
    glfwSetDropCallback(window, on_drop);
    glfwSetCursorPosCallback(window, on_cursor);
    glfwSetMouseButtonCallback(window, on_button);
    glfwSetScrollCallback(window, on_scroll);
    glfwSetCharCallback(window, on_char);
    glfwSetCursorEnterCallback(window, on_enter);
    glfwSetWindowFocusCallback(window, on_focus);
}

// The toolkit keeps only whether each key is down, so a key pressed and
// released within one batch of window events would never be seen down (a quick
// tap of a note key, Enter, Escape). While a key pressed since the last frame
// has not been seen by a frame, every release waits until that frame has been
// drawn: the key's own, and a modifier's let go in the same batch (a quick
// Ctrl+Z whose Ctrl comes up with the Z).
struct KeyTaps {
    std::vector<int> pressed;  // since the last frame
    struct Release {
        int key, scancode, mods;
    };
    std::vector<Release> held_back;
};
KeyTaps key_taps;

void on_key(GLFWwindow* window, int key, int scancode, int action, int mods) {
    news.store(true);
    auto& taps = key_taps;
    if (action == GLFW_RELEASE && !taps.pressed.empty()) {
        taps.held_back.push_back({key, scancode, mods});
        return;
    }
    if (action == GLFW_PRESS) {
        taps.pressed.push_back(key);
        std::erase_if(taps.held_back, [&](const KeyTaps::Release& r) { return r.key == key; });
    }
    ImGui_ImplGlfw_KeyCallback(window, key, scancode, action, mods);
}

// After a frame: the releases held back reach the toolkit. True when there were any.
bool release_held_back_keys(GLFWwindow* window) {
    auto& taps = key_taps;
    taps.pressed.clear();
    const bool any = !taps.held_back.empty();
    for (const auto& r : taps.held_back) ImGui_ImplGlfw_KeyCallback(window, r.key, r.scancode, GLFW_RELEASE, r.mods);
    taps.held_back.clear();
    return any;
}

// Whether the window's top left corner (its title bar) would be on one of
// the screens now: a screen unplugged since does not take the window away.
bool on_a_screen(const app::WindowGeometry& g) {
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    for (int i = 0; i < count; ++i) {
        int x = 0, y = 0, w = 0, h = 0;
        glfwGetMonitorWorkarea(monitors[i], &x, &y, &w, &h);
        if (g.x + 40 >= x && g.x + 40 < x + w && g.y + 10 >= y && g.y + 10 < y + h) return true;
    }
    return false;
}

// Where the window is now, for the settings (not while it is minimised).
void note_geometry(GLFWwindow* window, app::EditorApp& editor) {
    if (glfwGetWindowAttrib(window, GLFW_ICONIFIED)) return;
    app::WindowGeometry g;
    glfwGetWindowPos(window, &g.x, &g.y);
    glfwGetWindowSize(window, &g.width, &g.height);
    editor.window_geometry = app::geometry_text(g);
}

void print_warning(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

}  // namespace

int run_window() {
    const auto launched = util::launch_clock();
    const StartUpSteps steps(launched);
    steps.done("main");
    glfwSetErrorCallback(remember_glfw_error);
    if (!glfwInit()) return fail(last_glfw_error.empty() ? "could not start the window system" : last_glfw_error);
    // Reading the font files and rasterising every size takes about half as
    // long as opening the window (later starts read them from the cache):
    // both at once. No ImGui context exists until the fonts are taken (the
    // atlas is built without one).
    float scale = expected_framebuffer_scale();
    std::future<app::BuiltFonts> fonts_job = build_fonts_beside(scale);

    // Settings: a store that cannot be placed or read gives the defaults; what
    // it could not read is shown once the window has settled.
    std::optional<app::FileStorage> storage;
    if (auto path = app::FileStorage::default_path()) {
        storage.emplace(*path);
        storage->load();
    }
    // The window opens where and as large as it was left.
    std::optional<app::WindowGeometry> placed;
    if (storage)
        if (auto text = storage->get(app::window_geometry_key))
            placed = app::parse_geometry(*text, minimum_width, minimum_height);

    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    GLFWwindow* window = glfwCreateWindow(placed ? placed->width : initial_width, placed ? placed->height : initial_height,
                                          "Synthdesk", nullptr, nullptr);
    steps.done("window");
    if (!window) {
        std::string why = last_glfw_error.empty() ? "could not create the window" : last_glfw_error;
        fonts_job.wait();
        glfwTerminate();
        return fail(why);
    }
    glfwSetWindowSizeLimits(window, minimum_width, minimum_height, GLFW_DONT_CARE, GLFW_DONT_CARE);
    if (placed && on_a_screen(*placed)) glfwSetWindowPos(window, placed->x, placed->y);
    glfwSetWindowRefreshCallback(window, on_refresh);
    glfwSetFramebufferSizeCallback(window, on_size);
    glfwSetWindowContentScaleCallback(window, on_content_scale);
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    IMGUI_CHECKVERSION();
    // Outlives the context, which does not own an atlas it was given.
    app::BuiltFonts built_fonts = fonts_job.get();
    steps.done(built_fonts.from_cache ? "fonts (cached)" : "fonts");
    ImGui::CreateContext(built_fonts.atlas.get());
    ImGuiIO& io = ImGui::GetIO();
    io.FontDefault = built_fonts.fonts.body;
    io.IniFilename = nullptr;
    watch_input(window);
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    // Keys go through on_key, which hands them on to the backend.
    glfwSetKeyCallback(window, on_key);
    ImGui_ImplOpenGL3_Init("#version 150");

    auto gate = std::make_shared<WakeGate>();
    app::Platform platform;
    // The sound server waits for the first frame (see start_gate.hpp).
    auto start_gate = std::make_shared<app::StartGate>();
    platform.midi = app::behind(start_gate, midi::system_midi());
    platform.audio = app::behind(start_gate, audio::system_audio());
    platform.dialogs = app::native_file_dialogs();
    platform.wake_up = [gate] { gate->wake(); };
    platform.jdxi_tab = jdxi_tab_variable();
    platform.backup_lock = library::backup_lock_file();
    {
        auto editor = std::make_unique<app::EditorApp>(std::move(platform), storage ? &*storage : nullptr);
        steps.done("editor");
        editor->fonts = built_fonts.fonts;
        if (storage)
            editor->part_settings_open = storage->get(app::part_settings_key) == std::optional<std::string>("1");
        // Saved every 30 s and on closing; what the store could not do is said once.
        std::optional<app::SettingsKeeper> keeper;
        if (storage) keeper.emplace(*editor, *storage);
        int wait_ms = 0;
        bool first_frame = true;
        auto last_frame = std::chrono::steady_clock::now();
        bool asked = false;  // the last frame asked for the next one
        FrameSnapshot shown;
        const bool status_report = report_status();
        std::optional<std::pair<app::StatusKind, std::string>> status_reported;
        std::optional<std::string> program_reported;
        std::signal(SIGTERM, request_close);
        std::signal(SIGINT, request_close);

        while (!glfwWindowShouldClose(window) && !close_requested.load()) {
            // Sleeps until input, a wake-up from the MIDI worker, or the frame
            // the editor asked for.
            if (wait_ms > 0) glfwWaitEventsTimeout(wait_ms / 1000.0);
            else glfwPollEvents();
            // The idle pace passed and nothing happened: no frame (building
            // one costs more than the rest of an idle second together).
            const auto now = std::chrono::steady_clock::now();
            if (!first_frame && !asked && !news.exchange(false) && !editor->has_news() &&
                now - last_frame < quiet_frame_interval)
                continue;
            news.store(false);
            last_frame = now;

            if (geometry_changed.exchange(false)) {
                if (float now_scale = framebuffer_scale(window); std::fabs(now_scale - scale) > 0.01f) {
                    scale = now_scale;
                    editor->fonts = app::load_fonts(scale);
                    // The backend makes its font texture only with its other
                    // objects: remade here, or the text would draw from none.
                    ImGui_ImplOpenGL3_DestroyFontsTexture();
                    ImGui_ImplOpenGL3_CreateFontsTexture();
                }
            }
            if (keeper) {
                if (auto warning = keeper->before_frame(*editor)) print_warning(*warning);
            }
            ImGui_ImplOpenGL3_NewFrame();
            if (first_frame) steps.done("renderer");
            ImGui_ImplGlfw_NewFrame();
            const bool tap_waits = pointer_taps.before_frame(ImGui::GetIO().MouseDown);
            ImGui::NewFrame();
            if (!dropped.empty()) {
                std::vector<std::filesystem::path> files;
                for (const auto& path : std::exchange(dropped, {})) files.push_back(util::utf8_path(path));
                editor->drop_files(files);
            }
            editor->update();
            if (first_frame) steps.done("frame built");
            ImGui::Render();
            wait_ms = editor->next_frame_ms();
            if (release_held_back_keys(window) || tap_waits) wait_ms = 0;

            const bool changed = shown.changed(ImGui::GetDrawData());
            // What a frame starts (a click taken, a tooltip placed) often shows
            // only in the next: frames follow until one looks like the last.
            if (changed) wait_ms = std::min(wait_ms, 16);
            const bool refresh = refresh_requested.exchange(false);
            if (changed || refresh || first_frame) {
                int w = 0, h = 0;
                glfwGetFramebufferSize(window, &w, &h);
                glViewport(0, 0, w, h);
                glClearColor(0x15 / 255.0f, 0x12 / 255.0f, 0x0E / 255.0f, 1.0f);
                glClear(GL_COLOR_BUFFER_BIT);
                ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
                if (first_frame) steps.done("drawn");
                glfwSwapBuffers(window);
            }
            if (status_report) {
                const auto& status = editor->session.sound.status();
                if (!status_reported || status_reported->first != status.kind || status_reported->second != status.text) {
                    glFinish();
                    std::fprintf(stderr, "status: %s: %s\n", status_kind_name(status.kind), status.text.c_str());
                    status_reported.emplace(status.kind, status.text);
                }
                // The program the pages show, by its name (a library program
                // shown with no unit changes no status).
                const std::string program =
                    params::area_name(editor->session.image(), *editor->session.params, "prog");
                if (program != program_reported) {
                    glFinish();
                    std::fprintf(stderr, "program: %s\n", program.c_str());
                    program_reported = program;
                }
            }
            if (first_frame) {
                first_frame = false;
                start_gate->open();
                if (report_first_frame()) {
                    glFinish();
                    std::fprintf(stderr, "first frame after %.1f ms\n", util::ms_since(launched));
                }
            }

            // ImGui needs a few frames to settle hover and popups after input.
            if (ImGui::IsAnyItemActive() || ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopup) || io.MouseDown[0])
                wait_ms = std::min(wait_ms, 16);
            asked = editor->frame_requested() || wait_ms < app::EditorApp::idle_frame_ms;

            note_geometry(window, *editor);
            if (keeper) keeper->after_frame(*editor);
        }
        if (keeper) {
            note_geometry(window, *editor);
            keeper->save(*editor);
            if (auto warning = storage->take_warning()) print_warning(*warning);
        }
        start_gate->open();  // a window closed before its first frame: the worker ends too
        gate->close();
    }

    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}

}  // namespace entry
