#include <windows.h>
#include <shellapi.h>

#include <string>

#include "library/trash.hpp"

namespace library {

std::optional<std::string> move_to_trash(const std::filesystem::path& path) {
    std::error_code ec;
    // The shell takes whole paths with the system's own separators.
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec).make_preferred();
    if (ec) return ec.message();
    if (!std::filesystem::exists(absolute, ec)) return "it is not there";
    // The list of files ends with an empty name: two zero characters.
    std::wstring from = absolute.wstring();
    from.push_back(L'\0');
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    // No questions, no progress, no error boxes; but where the Recycle Bin
    // cannot take the file (a network drive, say) the shell would delete it
    // for good without a word: FOF_WANTNUKEWARNING asks the user first.
    operation.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI | FOF_WANTNUKEWARNING;
    const int result = ::SHFileOperationW(&operation);
    if (result != 0) return "the Recycle Bin refused it (error " + std::to_string(result) + ")";
    if (operation.fAnyOperationsAborted) return "moving it to the Recycle Bin was stopped";
    return std::nullopt;
}

}  // namespace library
