#pragma once
// What the tests need to know of the platform they run on.
#include <string>

namespace test_support {

// Keeps one user's temporary folders apart from another's on a shared
// temporary folder (the user id); empty where that folder is the user's own.
std::string user_tag();
// Whether a folder without write permission keeps this process out: not for
// root, and never on Windows, whose read-only flag on a folder does not.
bool folder_permissions_hold();

// Points the program's config folder (util::app_folder(Folder::config)) at
// `base`/Synthdesk while it lives: XDG_CONFIG_HOME on Linux, APPDATA on Windows.
class ScopedConfigHome {
public:
    explicit ScopedConfigHome(const std::string& base);
    ~ScopedConfigHome();
    ScopedConfigHome(const ScopedConfigHome&) = delete;
    ScopedConfigHome& operator=(const ScopedConfigHome&) = delete;

private:
    bool had_ = false;
    std::string saved_;
};

// The system's own text for each of these failures, as the program passes it on.
struct FailureTexts {
    std::string no_such_file;        // reading a file that is not there
    std::string read_folder;         // reading a folder as a file
    std::string write_missing_folder;  // writing into a folder that is not there
    std::string write_over_folder;   // writing a file where a folder is
    std::string write_under_file;    // writing into a "folder" that is a file
};
const FailureTexts& failure_texts();

}  // namespace test_support
