// Matching rules shared by every port layer: which ports are the unit, which
// are offered as thru keyboards.
#include "midi/ports.hpp"

#include <cctype>
#include <locale>
#include <stdexcept>

namespace midi {
namespace {

// Sorts MIDI ports by display name: which belong to the unit, which can serve as a thru keyboard,
// which are this program's own. The unit test decodes the name from UTF-8, lower-cases it and
// searches for "jd-xi"; entries without a readable name are passed over. Thru sources are matched
// by equality of their shortened names, so a name from list_thru_candidates can be handed to
// find_thru_source later. The indices returned count positions in the listing just taken, skipped
// entries included.
constexpr char32_t invalid_code_point = 0xFFFD;

// Code points of a UTF-8 text; malformed sequences become U+FFFD.
std::u32string decode_utf8(const std::string& text) {
    std::u32string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<uint8_t>(text[i]);
        size_t extra = 0;
        char32_t cp = 0;
        if (b < 0x80) {
            cp = b;
        } else if ((b & 0xE0) == 0xC0) {
            extra = 1;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2;
            cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3;
            cp = b & 0x07;
        } else {
            out.push_back(invalid_code_point);
            ++i;
            continue;
        }
        // i + extra is the index of the sequence's last byte, so a sequence cut off by the end of
        // the text counts as malformed.
        bool ok = i + extra < text.size();
        for (size_t k = 1; ok && k <= extra; ++k) {
            const auto c = static_cast<uint8_t>(text[i + k]);
            if ((c & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            // Each continuation byte adds six bits: C3 84 gives 0x03, then (0x03 << 6) | 0x04 =
            // 0xC4.
            cp = (cp << 6) | (c & 0x3F);
        }
        if (!ok) {
            out.push_back(invalid_code_point);
            // Steps over the lead byte alone, so the byte that broke the sequence is decoded
            // afresh: C3 41 gives U+FFFD, then "A".
            ++i;
            continue;
        }
        out.push_back(cp);
        i += extra + 1;
    }
    return out;
}

// A locale with Unicode case tables; the classic one when the system has none.
const std::locale& unicode_locale() {
    // Built once, on first use. The std::locale constructor throws for a name the system does not
    // know, which moves the search on to the next one.
    static const std::locale locale = [] {
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
            try {
                return std::locale(name);
            } catch (const std::runtime_error&) {
            }
        }
        return std::locale::classic();
    }();
    return locale;
}

// Full lower-casing: one code point may become several (U+0130 gives i and a
// combining dot above).
std::u32string to_lower(const std::u32string& text) {
    const auto& ctype = std::use_facet<std::ctype<wchar_t>>(unicode_locale());
    std::u32string out;
    out.reserve(text.size());
    for (char32_t cp : text) {
        if (cp < 0x80) {
            // ASCII is folded by hand, so finding "jd-xi" does not depend on which locale was
            // available.
            out.push_back(cp >= U'A' && cp <= U'Z' ? cp + 0x20 : cp);
        } else if (cp == 0x0130) {
            out.push_back(U'i');
            out.push_back(0x0307);
        } else {
            out.push_back(static_cast<char32_t>(ctype.tolower(static_cast<wchar_t>(cp))));
        }
    }
    return out;
}

}  // namespace

bool is_jdxi_name(const std::string& display_name) {
    return to_lower(decode_utf8(display_name)).find(U"jd-xi") != std::u32string::npos;
}

std::vector<std::string> list_thru_candidates(MidiSystem& system) {
    std::vector<std::string> names;
    auto client = system.create_client("Synthdesk list");
    if (!client) return names;
    for (auto& name : client->source_names())
        if (name && !is_jdxi_name(*name)) names.push_back(thru_display_name(*name));
    return names;
}

std::optional<size_t> first_unit_port(const std::vector<std::optional<std::string>>& names) {
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] && is_jdxi_name(*names[i])) return i;
    return std::nullopt;
}

UnitPorts find_unit(MidiClient& client) {
    return {first_unit_port(client.source_names()), first_unit_port(client.destination_names())};
}

std::optional<size_t> find_thru_source(MidiClient& client, const std::string& name) {
    // The wanted name is shortened too, so one stored with its numbers still matches: "AB:C 24:0"
    // and "AB:C 28:0" both become "AB:C".
    const std::string wanted = thru_display_name(name);
    const auto names = client.source_names();
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] && thru_display_name(*names[i]) == wanted) return i;
    return std::nullopt;
}

std::string thru_display_name(const std::string& port_name) {
    // " {client}:{port}" at the very end, both decimal, after a client:port name.
    auto digits_before = [&](size_t end) {
        size_t begin = end;
        while (begin > 0 && std::isdigit(static_cast<unsigned char>(port_name[begin - 1]))) --begin;
        return begin;
    };
    // Reads backwards from the end. For "AB:C 24:0" port_begin is 8, client_begin 5 and name_end
    // 4, which leaves "AB:C".
    const size_t port_begin = digits_before(port_name.size());
    if (port_begin == port_name.size() || port_begin == 0 || port_name[port_begin - 1] != ':') return port_name;
    const size_t client_begin = digits_before(port_begin - 1);
    if (client_begin == port_begin - 1 || client_begin == 0 || port_name[client_begin - 1] != ' ') return port_name;
    const size_t name_end = client_begin - 1;
    // The part that is kept must itself hold a colon. In "Keys 24:0" the first colon is at 7, past
    // name_end 4, so the name stays whole.
    if (name_end == 0 || port_name.find(':') >= name_end) return port_name;
    return port_name.substr(0, name_end);
}

bool is_own_port(const std::string& display_name) {
    // rfind from position 0 can match only at the start, which makes it a prefix test.
    return display_name.rfind("Synthdesk", 0) == 0 && display_name.find(":jdxi-") != std::string::npos;
}

}  // namespace midi
