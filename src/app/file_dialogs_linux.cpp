#include "app/file_dialogs.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <gtk/gtk.h>

namespace app {

namespace {

// GTK is loaded the first time a dialog opens, not linked: loading it and its
// sixty libraries costs every start some tens of milliseconds, for dialogs
// many sessions never open. The declarations still come from its headers.
#define SYNTHDESK_GTK_FUNCTIONS(X)                                                                          \
    X(gtk_init_check) X(gtk_file_chooser_native_new) X(gtk_file_filter_new) X(gtk_file_filter_set_name)  \
    X(gtk_file_filter_add_pattern) X(gtk_file_chooser_add_filter)                                          \
    X(gtk_file_chooser_set_do_overwrite_confirmation) X(gtk_file_chooser_set_current_name)                \
    X(gtk_native_dialog_run) X(gtk_file_chooser_get_filename) X(g_free) X(g_object_unref)                 \
    X(gtk_events_pending) X(gtk_main_iteration)

struct Gtk {
#define SYNTHDESK_GTK_POINTER(name) decltype(&::name) name = nullptr;
    SYNTHDESK_GTK_FUNCTIONS(SYNTHDESK_GTK_POINTER)
#undef SYNTHDESK_GTK_POINTER

    // Every function, or nothing when the library or one of them is missing.
    static std::optional<Gtk> load() {
        void* library = dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* why = dlerror();
            std::fprintf(stderr, "Synthdesk: the file dialogs need GTK 3 (%s)\n", why ? why : "libgtk-3.so.0");
            return std::nullopt;
        }
        Gtk gtk;
        bool complete = true;
#define SYNTHDESK_GTK_FIND(name) \
    complete = complete && (gtk.name = reinterpret_cast<decltype(gtk.name)>(dlsym(library, #name))) != nullptr;
        SYNTHDESK_GTK_FUNCTIONS(SYNTHDESK_GTK_FIND)
#undef SYNTHDESK_GTK_FIND
        // The library stays loaded for the rest of the run, as a linked one would.
        if (!complete) {
            std::fprintf(stderr, "Synthdesk: the file dialogs need GTK 3 (libgtk-3.so.0 lacks a function)\n");
            return std::nullopt;
        }
        return gtk;
    }
};

class GtkDialogs : public FileDialogs {
public:
    std::optional<std::filesystem::path> save(const std::string& suggested_name, const FileFilter& filter) override {
        return run(GTK_FILE_CHOOSER_ACTION_SAVE, "Save .syx", "_Save", &suggested_name, filter);
    }
    std::optional<std::filesystem::path> open(const FileFilter& filter) override {
        return run(GTK_FILE_CHOOSER_ACTION_OPEN, "Load .syx", "_Open", nullptr, filter);
    }
    std::optional<std::filesystem::path> choose_folder(const std::string& title) override {
        return run(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, title.c_str(), "_Choose", nullptr, std::nullopt);
    }

private:
    std::optional<std::filesystem::path> run(GtkFileChooserAction action, const char* title, const char* accept,
                                             const std::string* suggested, const std::optional<FileFilter>& filter) {
        if (!ready()) return std::nullopt;
        const Gtk& gtk = *gtk_;
        GtkFileChooserNative* dialog = gtk.gtk_file_chooser_native_new(title, nullptr, action, accept, "_Cancel");
        // The native chooser is a GtkNativeDialog that implements GtkFileChooser
        // (the checked casts would need the library's type functions).
        auto* chooser = reinterpret_cast<GtkFileChooser*>(dialog);
        if (filter) {
            GtkFileFilter* gfilter = gtk.gtk_file_filter_new();
            gtk.gtk_file_filter_set_name(gfilter, filter->name.c_str());
            gtk.gtk_file_filter_add_pattern(gfilter, ("*." + filter->extension).c_str());
            gtk.gtk_file_chooser_add_filter(chooser, gfilter);
        }
        if (suggested) {
            gtk.gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
            gtk.gtk_file_chooser_set_current_name(chooser, suggested->c_str());
        }
        std::optional<std::filesystem::path> result;
        if (gtk.gtk_native_dialog_run(reinterpret_cast<GtkNativeDialog*>(dialog)) == GTK_RESPONSE_ACCEPT) {
            if (char* name = gtk.gtk_file_chooser_get_filename(chooser)) {
                result = std::filesystem::path(name);
                gtk.g_free(name);
            }
        }
        gtk.g_object_unref(dialog);
        // Let GTK close the dialog's window before the editor draws again.
        while (gtk.gtk_events_pending()) gtk.gtk_main_iteration();
        return result;
    }

    bool ready() {
        if (!tried_) {
            tried_ = true;
            gtk_ = Gtk::load();
            ok_ = gtk_ && gtk_->gtk_init_check(nullptr, nullptr);
        }
        return ok_;
    }

    bool tried_ = false;
    bool ok_ = false;
    std::optional<Gtk> gtk_;
};

}  // namespace

std::shared_ptr<FileDialogs> native_file_dialogs() { return std::make_shared<GtkDialogs>(); }

}  // namespace app
