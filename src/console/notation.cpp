/*
 * Writes values as text for the console: strings in double quotes, lists in brackets with each
 * item passed through quoted(), and floats in plain or scientific form. No function keeps state,
 * so they can be called in any order.
 */
#include <charconv>
#include <cmath>
#include <cstdio>

#include "console/console_modes.hpp"

namespace console {

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // Only the quote and the backslash are escaped: a"b becomes "a\"b", while a line break
        // passes through as it is.
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string text_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += quoted(items[i]);
    }
    return out + "]";
}

std::string float_text(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buf[64];
    float magnitude = std::fabs(value);
    // Zero is kept out of the small range, so it prints as "0.0". 0.00005 goes scientific as
    // "5e-5"; 0.5 stays fixed.
    if (magnitude != 0.0f && (magnitude < 1e-4f || magnitude >= 1e16f)) {
        auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
        std::string s(buf, r.ptr);
        // "1e-05" -> "1e-5", "1e+16" -> "1e16".
        auto e = s.find('e');
        std::string mantissa = s.substr(0, e);
        std::string exponent = s.substr(e + 1);
        bool negative = !exponent.empty() && exponent[0] == '-';
        if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) exponent.erase(0, 1);
        while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
        return mantissa + "e" + (negative ? "-" : "") + exponent;
    }
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    std::string s(buf, r.ptr);
    // A whole number gets a fraction, so 3 reads "3.0" and stays recognisable as a float.
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

std::string one_decimal(float seconds) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", double(seconds));
    return buf;
}

}  // namespace console
