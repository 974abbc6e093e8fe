// The common item dialog (IFileOpenDialog / IFileSaveDialog), modal to the
// window that is active, with the one filter and "All files".
#include <shobjidl.h>
#include <windows.h>

#include "app/file_dialogs.hpp"
#include "util/windows_text.hpp"

namespace app {

namespace {

// COM for the calling thread for as long as the dialog is up.
class ComScope {
public:
    ComScope() : ok_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
    ~ComScope() {
        if (ok_) ::CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    bool ok_;
};

template <class T>
struct Released {
    T* p = nullptr;
    ~Released() {
        if (p) p->Release();
    }
};

// Shows the dialog (open or save) and gives the chosen file's path.
// With no filter, a folder is chosen.
std::optional<std::filesystem::path> run(REFCLSID kind, REFIID which, const std::optional<FileFilter>& filter,
                                         const std::string* suggested_name, const std::string* title = nullptr) {
    ComScope com;
    Released<IFileDialog> dialog;
    if (FAILED(::CoCreateInstance(kind, nullptr, CLSCTX_INPROC_SERVER, which, reinterpret_cast<void**>(&dialog.p))))
        return std::nullopt;
    DWORD options = 0;
    dialog.p->GetOptions(&options);
    if (filter) {
        const std::wstring name = util::widen(filter->name + " (*." + filter->extension + ")");
        const std::wstring pattern = util::widen("*." + filter->extension);
        const COMDLG_FILTERSPEC specs[] = {{name.c_str(), pattern.c_str()}, {L"All files (*.*)", L"*.*"}};
        dialog.p->SetFileTypes(2, specs);
        dialog.p->SetFileTypeIndex(1);
        const std::wstring extension = util::widen(filter->extension);
        dialog.p->SetDefaultExtension(extension.c_str());
        // Paths of files only; a save that would replace a file asks first.
        options |= suggested_name ? FOS_OVERWRITEPROMPT : FOS_FILEMUSTEXIST;
    } else {
        options |= FOS_PICKFOLDERS;
    }
    dialog.p->SetOptions(options | FOS_FORCEFILESYSTEM);
    if (title) {
        const std::wstring wide = util::widen(*title);
        dialog.p->SetTitle(wide.c_str());
    }
    if (suggested_name) {
        const std::wstring suggested = util::widen(*suggested_name);
        dialog.p->SetFileName(suggested.c_str());
    }
    if (FAILED(dialog.p->Show(::GetActiveWindow()))) return std::nullopt;  // cancelled included
    Released<IShellItem> item;
    if (FAILED(dialog.p->GetResult(&item.p))) return std::nullopt;
    PWSTR path = nullptr;
    if (FAILED(item.p->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path) return std::nullopt;
    std::filesystem::path chosen(path);
    ::CoTaskMemFree(path);
    return chosen;
}

class WindowsDialogs : public FileDialogs {
public:
    std::optional<std::filesystem::path> save(const std::string& suggested_name, const FileFilter& filter) override {
        return run(CLSID_FileSaveDialog, IID_IFileSaveDialog, filter, &suggested_name);
    }
    std::optional<std::filesystem::path> open(const FileFilter& filter) override {
        return run(CLSID_FileOpenDialog, IID_IFileOpenDialog, filter, nullptr);
    }
    std::optional<std::filesystem::path> choose_folder(const std::string& title) override {
        return run(CLSID_FileOpenDialog, IID_IFileOpenDialog, std::nullopt, nullptr, &title);
    }
};

}  // namespace

std::shared_ptr<FileDialogs> native_file_dialogs() { return std::make_shared<WindowsDialogs>(); }

}  // namespace app
