// NSOpenPanel and NSSavePanel, modal, with the one extension. Objective-C++:
// built only on macOS.
#import <AppKit/AppKit.h>

#include "app/file_dialogs.hpp"

namespace app {

namespace {

NSString* ns_text(const std::string& text) { return [NSString stringWithUTF8String:text.c_str()]; }

// Runs the panel; the chosen file's path, or nothing when cancelled.
std::optional<std::filesystem::path> chosen(NSSavePanel* panel) {
    if ([panel runModal] != NSModalResponseOK) return std::nullopt;
    NSURL* url = [panel URL];
    if (!url || ![url isFileURL]) return std::nullopt;
    const char* path = [[url path] fileSystemRepresentation];
    if (!path) return std::nullopt;
    return std::filesystem::path(path);
}

class MacDialogs : public FileDialogs {
public:
    std::optional<std::filesystem::path> save(const std::string& suggested_name, const FileFilter& filter) override {
        @autoreleasepool {
            NSSavePanel* panel = [NSSavePanel savePanel];
            panel.title = @"Save .syx";
            panel.allowedFileTypes = @[ ns_text(filter.extension) ];
            panel.nameFieldStringValue = ns_text(suggested_name);
            return chosen(panel);
        }
    }
    std::optional<std::filesystem::path> open(const FileFilter& filter) override {
        @autoreleasepool {
            NSOpenPanel* panel = [NSOpenPanel openPanel];
            panel.title = @"Load .syx";
            panel.canChooseFiles = YES;
            panel.canChooseDirectories = NO;
            panel.allowsMultipleSelection = NO;
            panel.allowedFileTypes = @[ ns_text(filter.extension) ];
            return chosen(panel);
        }
    }
    std::optional<std::filesystem::path> choose_folder(const std::string& title) override {
        @autoreleasepool {
            NSOpenPanel* panel = [NSOpenPanel openPanel];
            panel.title = ns_text(title);
            panel.canChooseFiles = NO;
            panel.canChooseDirectories = YES;
            panel.allowsMultipleSelection = NO;
            return chosen(panel);
        }
    }
};

}  // namespace

std::shared_ptr<FileDialogs> native_file_dialogs() { return std::make_shared<MacDialogs>(); }

}  // namespace app
