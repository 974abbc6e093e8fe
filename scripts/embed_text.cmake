# Turns a text file into a C++ source that holds it as a byte array.
# Usage: cmake -DINPUT=file -DOUTPUT=file.cpp -P embed_text.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from params.json at build time; do not edit.
#include <cstddef>
#include <string_view>
namespace params {
namespace {
const unsigned char params_json_bytes[] = {
${bytes}0x00};
}  // namespace
std::string_view params_json_text() {
    return std::string_view(reinterpret_cast<const char*>(params_json_bytes), ${size});
}
}  // namespace params
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
