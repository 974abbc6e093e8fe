#pragma once
// The sidecar: what only the user can say about the programs of one folder
// (tags, notes, favourite) and where they came from, in a small JSON file
// beside them, keyed by file name. The index holds the same; the sidecar is
// what keeps it when the index is lost.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace library {

inline constexpr const char* sidecar_name = ".synthdesk.json";

struct SidecarRecord {
    std::string hash;
    std::vector<std::string> tags;
    std::string notes;
    bool favourite = false;
    std::string source;
    std::string added;
    bool operator==(const SidecarRecord&) const = default;
};

// File name (UTF-8) -> record.
using Sidecar = std::map<std::string, SidecarRecord>;

struct SidecarRead {
    // The records; empty when the folder has no sidecar. Nothing when a broken
    // sidecar could not be set aside either (then it must not be written over).
    std::optional<Sidecar> sidecar;
    // Said when a broken sidecar was found: "<shown>: could not be read (…); kept as .synthdesk.json.broken".
    std::string problem;
};

// Reads the sidecar of `folder`; `shown` names it in a problem. A broken one
// (not JSON, or not of this shape) is renamed beside itself, never lost.
SidecarRead read_sidecar(const std::filesystem::path& folder, const std::string& shown);

std::string sidecar_text(const Sidecar& sidecar);
// Parses the text; nothing, with the reason, for text of another shape.
std::optional<Sidecar> parse_sidecar(const std::string& text, std::string& why);

// Writes the sidecar atomically, unless the file already holds the same text.
// The system's error text on failure.
std::optional<std::string> write_sidecar(const std::filesystem::path& folder, const Sidecar& sidecar);

}  // namespace library
