// The faces through fontconfig; the bundled ones when it finds none.
#include <fontconfig/fontconfig.h>

#include "app/style.hpp"
#include "util/text.hpp"

namespace app {

namespace {

// Path of the system's font for a fontconfig pattern ("sans-serif", "monospace").
std::string fontconfig_file(const char* pattern_text) {
    if (!FcInit()) return {};
    std::string path;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(pattern_text));
    if (!pattern) return {};
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
            std::string candidate = reinterpret_cast<const char*>(file);
            // The atlas reads TrueType and OpenType outlines only.
            auto dot = candidate.rfind('.');
            const std::string ext = util::ascii_lower(dot == std::string::npos ? "" : candidate.substr(dot));
            if (ext == ".ttf" || ext == ".otf") path = candidate;
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return path;
}

}  // namespace

FontFiles find_font_files() {
    FontFiles files{fontconfig_file("sans-serif"), fontconfig_file("monospace")};
    // The bundled faces are looked for only when fontconfig found none.
    if (files.sans.empty() || files.mono.empty()) {
        const FontFiles bundled = bundled_font_files();
        if (files.sans.empty()) files.sans = bundled.sans;
        if (files.mono.empty()) files.mono = bundled.mono;
    }
    return files;
}

}  // namespace app
