#import <Foundation/Foundation.h>

#include "library/trash.hpp"
#include "util/files.hpp"

namespace library {

std::optional<std::string> move_to_trash(const std::filesystem::path& path) {
    @autoreleasepool {
        NSString* text = [NSString stringWithUTF8String:util::path_utf8(path).c_str()];
        NSURL* url = [NSURL fileURLWithPath:text];
        NSError* error = nil;
        if ([[NSFileManager defaultManager] trashItemAtURL:url resultingItemURL:nil error:&error]) return std::nullopt;
        return std::string(error ? error.localizedDescription.UTF8String : "the Trash refused it");
    }
}

}  // namespace library
