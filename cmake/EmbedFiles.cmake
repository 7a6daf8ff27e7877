# Run as a script (cmake -P) at build time: writes OUTPUT, a C++ file holding each of the
# page's files as a byte array and the table pageAssets() hands the server. FILES is a list
# of triples: the file, the path it is served at, its kind (html, js, css).
cmake_minimum_required(VERSION 3.25)
set(body "")
set(table "")
set(index 0)
set(files ${FILES})
while(files)
    list(POP_FRONT files file path kind)
    if(kind STREQUAL "html")
        set(type "text/html; charset=utf-8")
    elseif(kind STREQUAL "js")
        set(type "text/javascript; charset=utf-8")
    else()
        set(type "text/css; charset=utf-8")
    endif()
    file(READ "${file}" hex HEX)
    string(LENGTH "${hex}" hex_length)
    math(EXPR size "${hex_length} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n"
        bytes "${bytes}")
    string(APPEND body "constexpr unsigned char file${index}[${size} + 1] = {\n${bytes}0};\n")
    string(APPEND table "    Asset{\"${path}\", \"${type}\", std::string_view(reinterpret_cast<const char*>(file${index}), ${size})},\n")
    math(EXPR index "${index} + 1")
endwhile()
file(WRITE "${OUTPUT}.new" "// Made by cmake/EmbedFiles.cmake from tools/katalog/serve/web; not edited by hand.
#include <array>
#include <span>
#include <string_view>

#include \"katalog/serve/server.hpp\"

namespace katalog::serve {

namespace {
// NOLINTBEGIN
${body}// NOLINTEND
}  // namespace

std::span<const Asset> pageAssets() {
    static const std::array<Asset, ${index}> assets = {
${table}    };
    return assets;
}

}  // namespace katalog::serve
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
