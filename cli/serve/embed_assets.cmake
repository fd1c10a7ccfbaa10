# cmake -DOUTPUT=<file.cpp> -DASSETS="<url path>|<html, js or css>|<file>;..." -P embed_assets.cmake
# Writes a C++ file that holds each file's bytes, for serve/assets.h.
set(body "")
set(table "")
set(index 0)
foreach(entry IN LISTS ASSETS)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 path)
    list(GET parts 1 kind)
    if(kind STREQUAL "html")
        set(type "text/html; charset=utf-8")
    elseif(kind STREQUAL "js")
        set(type "text/javascript; charset=utf-8")
    else()
        set(type "text/css; charset=utf-8")
    endif()
    list(GET parts 2 file)
    file(READ "${file}" hex HEX)
    string(LENGTH "${hex}" length)
    math(EXPR size "${length} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
    string(APPEND body "const unsigned char asset${index}[] = {\n${bytes}0};\n")
    string(APPEND table "        {\"${path}\", \"${type}\", asset${index}, ${size}},\n")
    math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.new" "// Made at build time by embed_assets.cmake; do not edit.
#include \"assets.h\"

namespace tessaro::serve {

namespace {
${body}} // namespace

const std::vector<Asset>& embeddedAssets() {
    static const std::vector<Asset> assets = {
${table}    };
    return assets;
}

} // namespace tessaro::serve
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
