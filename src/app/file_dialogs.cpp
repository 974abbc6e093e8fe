#include "app/file_dialogs.hpp"

#include <gtk/gtk.h>

namespace app {

namespace {

class GtkDialogs : public FileDialogs {
public:
    std::optional<std::filesystem::path> save(const std::string& suggested_name, const FileFilter& filter) override {
        return run(GTK_FILE_CHOOSER_ACTION_SAVE, "Save .syx", "_Save", &suggested_name, filter);
    }
    std::optional<std::filesystem::path> open(const FileFilter& filter) override {
        return run(GTK_FILE_CHOOSER_ACTION_OPEN, "Load .syx", "_Open", nullptr, filter);
    }

private:
    std::optional<std::filesystem::path> run(GtkFileChooserAction action, const char* title, const char* accept,
                                             const std::string* suggested, const FileFilter& filter) {
        if (!ready()) return std::nullopt;
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title, nullptr, action, accept, "_Cancel");
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        GtkFileFilter* gfilter = gtk_file_filter_new();
        gtk_file_filter_set_name(gfilter, filter.name.c_str());
        gtk_file_filter_add_pattern(gfilter, ("*." + filter.extension).c_str());
        gtk_file_chooser_add_filter(chooser, gfilter);
        if (suggested) {
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
            gtk_file_chooser_set_current_name(chooser, suggested->c_str());
        }
        std::optional<std::filesystem::path> result;
        if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
            if (char* name = gtk_file_chooser_get_filename(chooser)) {
                result = std::filesystem::path(name);
                g_free(name);
            }
        }
        g_object_unref(dialog);
        // Let GTK close the dialog's window before the editor draws again.
        while (gtk_events_pending()) gtk_main_iteration();
        return result;
    }

    bool ready() {
        if (!tried_) {
            tried_ = true;
            ok_ = gtk_init_check(nullptr, nullptr);
        }
        return ok_;
    }

    bool tried_ = false;
    bool ok_ = false;
};

}  // namespace

std::shared_ptr<FileDialogs> native_file_dialogs() { return std::make_shared<GtkDialogs>(); }

std::optional<std::filesystem::path> ScriptedDialogs::save(const std::string& suggested_name, const FileFilter& filter) {
    suggested.push_back(suggested_name);
    filters.push_back(filter);
    if (answers.empty()) return std::nullopt;
    auto answer = answers.front();
    answers.pop_front();
    return answer;
}

std::optional<std::filesystem::path> ScriptedDialogs::open(const FileFilter& filter) {
    filters.push_back(filter);
    if (answers.empty()) return std::nullopt;
    auto answer = answers.front();
    answers.pop_front();
    return answer;
}

}  // namespace app
