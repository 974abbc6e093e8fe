#include <dlfcn.h>

#include <cstdint>
#include <mutex>

#include "library/trash.hpp"
#include "util/files.hpp"

namespace library {

namespace {

// GIO (from GLib, present wherever GTK is) implements the freedesktop.org
// trash: the file goes to $XDG_DATA_HOME/Trash, or to the trash of its own
// volume. It is loaded when first needed, not linked, like the file dialogs'
// GTK; the few declarations it takes are written out here, as GLib's ABI has
// them.
struct GFile;
struct GCancellable;
struct GError {
    uint32_t domain;
    int code;
    char* message;
};

struct Gio {
    GFile* (*g_file_new_for_path)(const char*) = nullptr;
    int (*g_file_trash)(GFile*, GCancellable*, GError**) = nullptr;
    void (*g_object_unref)(void*) = nullptr;
    void (*g_error_free)(GError*) = nullptr;
    std::string missing;  // why GIO cannot be used; empty when it can
};

const Gio& gio() {
    static std::once_flag once;
    static Gio loaded;
    std::call_once(once, [] {
        constexpr const char* library_name = "libgio-2.0.so.0";
        void* library = dlopen(library_name, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* why = dlerror();
            loaded.missing = why ? why : library_name;
            return;
        }
        // The library stays loaded for the rest of the run.
        const auto find = [&](auto& pointer, const char* name) {
            pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(dlsym(library, name));
            if (!pointer && loaded.missing.empty()) loaded.missing = std::string(library_name) + " lacks " + name;
        };
        find(loaded.g_file_new_for_path, "g_file_new_for_path");
        find(loaded.g_file_trash, "g_file_trash");
        find(loaded.g_object_unref, "g_object_unref");
        find(loaded.g_error_free, "g_error_free");
    });
    return loaded;
}

}  // namespace

std::optional<std::string> move_to_trash(const std::filesystem::path& path) {
    const Gio& g = gio();
    if (!g.missing.empty()) return "moving files to the trash needs GIO (" + g.missing + ")";
    GFile* file = g.g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    const bool trashed = g.g_file_trash(file, nullptr, &error) != 0;
    g.g_object_unref(file);
    if (trashed) return std::nullopt;
    std::string why = error && error->message ? error->message : "the trash refused it";
    if (error) g.g_error_free(error);
    return why;
}

}  // namespace library
