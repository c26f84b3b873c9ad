# cmake -DIN=<sdk/velmora.js> -DOUT=<file> -P SdkClassicScript.cmake
# Writes the module as a classic script that puts its exports on the global object as
# `velmora`: file pages cannot load module scripts (a module needs a CORS answer, and a
# file gives none). The module has exactly one export statement, its last; it becomes
# the global's members.
file(READ "${IN}" text)
string(REGEX MATCHALL "(^|\n)export[ \t]" exports "${text}")
list(LENGTH exports export_count)
string(REGEX MATCH "\nexport {([^}]*)};[ \t\r\n]*$" last "${text}")
if(NOT export_count EQUAL 1 OR NOT last)
  message(FATAL_ERROR "${IN}: expected one export statement, `export { ... };`, at its end")
endif()
set(names "${CMAKE_MATCH_1}")
string(REGEX REPLACE "\nexport {[^}]*};[ \t\r\n]*$" "\n" body "${text}")
file(WRITE "${OUT}.tmp"
  "// Made by the build from sdk/velmora.js: the same functions, as the global `velmora`.\n"
  "(function () {\n${body}\nglobalThis.velmora = Object.freeze({${names}});\n})();\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
