#pragma once
// Text across the Windows API boundary: the program's text is UTF-8, the
// system's wide-character APIs take UTF-16. Windows builds only.
#include <windows.h>

#include <string>
#include <string_view>

namespace util {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
// The system's message for an error code (GetLastError()), in UTF-8.
std::string windows_error_text(DWORD code);

}  // namespace util
