# cmake -DIN=<script.js> -DOUT=<header.h> -DNAME=<constant> -DNAMESPACE=<namespace> -P EmbedScript.cmake
# Writes a header that holds the script's text as `inline constexpr std::string_view NAME`,
# so a script kept as a real .js file in the tree is compiled into its library.
file(READ "${IN}" text)
set(delimiter "velmora_js")
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN}: contains )${delimiter}\", which ends the raw string literal")
endif()
file(RELATIVE_PATH source "${ROOT}" "${IN}")
file(WRITE "${OUT}.tmp"
  "// Made by the build from ${source}.\n"
  "#pragma once\n\n#include <string_view>\n\n"
  "namespace ${NAMESPACE} {\n\n"
  "inline constexpr std::string_view ${NAME} = R\"${delimiter}(${text})${delimiter}\";\n\n"
  "}  // namespace ${NAMESPACE}\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
