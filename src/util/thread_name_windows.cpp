#include <windows.h>

#include "util/thread_name.hpp"
#include "util/windows_text.hpp"

namespace util {

// SetThreadDescription came with Windows 10 1607: looked up, so older systems
// and Wine versions without it just leave threads unnamed.
void name_this_thread(const std::string& name) {
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    if (!kernel) return;
    auto set = reinterpret_cast<SetDescription>(
        reinterpret_cast<void (*)()>(::GetProcAddress(kernel, "SetThreadDescription")));
    if (set) set(::GetCurrentThread(), widen(name).c_str());
}

}  // namespace util
