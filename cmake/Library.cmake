# Libraries of src/ and the headers each one shows.
#
# Every library stages the headers it lists under a folder of its own in the build tree,
# keeping their "<folder>/<file>.h" spelling, and adds that folder to its include path:
# PUBLIC headers for itself and every target that links it, PRIVATE ones for itself only.
# So a target sees exactly the headers of itself and of what it links, and an include of
# a layer it does not link - a higher one - is not found at compile time. There is no
# include root shared by the whole tree.
#
#   velmora_library(<target> [MODULE] DIR <folder under src/>
#                   SOURCES <files> PUBLIC_HEADERS <files> [PRIVATE_HEADERS <files>]
#                   [DEPENDS <public link items>] [PRIVATE_DEPENDS <private link items>])
#
# SOURCES and headers are relative to src/<DIR>; a library may take files from sub-folders
# of DIR ("windows/work_bench.cpp"). MODULE builds a loadable module instead of a static
# library. Every header under src/ must be listed by some library (see
# velmora_check_listed_headers).
include_guard(GLOBAL)

set(VELMORA_STAGED_HEADERS_DIR ${CMAKE_BINARY_DIR}/velmora_headers)

# Links (rather than copies) keep the compiler's messages and the editor's jumps on the
# real file, and a header edit needs no re-configure.
function(velmora_stage_headers root dir)
  foreach(header ${ARGN})
    set(real ${CMAKE_SOURCE_DIR}/src/${dir}/${header})
    if(NOT EXISTS ${real})
      message(FATAL_ERROR "velmora_library: src/${dir}/${header} does not exist")
    endif()
    get_filename_component(staged_dir ${root}/${dir}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${staged_dir})
    file(CREATE_LINK ${real} ${root}/${dir}/${header} SYMBOLIC)
    set_property(GLOBAL APPEND PROPERTY VELMORA_LISTED_HEADERS src/${dir}/${header})
  endforeach()
endfunction()

function(velmora_library target)
  cmake_parse_arguments(L "MODULE" "DIR"
    "SOURCES;PUBLIC_HEADERS;PRIVATE_HEADERS;DEPENDS;PRIVATE_DEPENDS" ${ARGN})
  if(NOT L_DIR OR NOT L_SOURCES)
    message(FATAL_ERROR "velmora_library(${target}): DIR and SOURCES are required")
  endif()
  set(public_root ${VELMORA_STAGED_HEADERS_DIR}/${target})
  set(private_root ${VELMORA_STAGED_HEADERS_DIR}/${target}.private)
  # A header dropped from the lists must disappear from the staged folders too.
  file(REMOVE_RECURSE ${public_root} ${private_root})
  file(MAKE_DIRECTORY ${public_root} ${private_root})
  velmora_stage_headers(${public_root} ${L_DIR} ${L_PUBLIC_HEADERS})
  velmora_stage_headers(${private_root} ${L_DIR} ${L_PRIVATE_HEADERS})

  list(TRANSFORM L_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/src/${L_DIR}/)
  if(L_MODULE)
    add_library(${target} MODULE ${L_SOURCES})
  else()
    add_library(${target} STATIC ${L_SOURCES})
  endif()
  target_include_directories(${target} PUBLIC ${public_root} PRIVATE ${private_root})
  target_link_libraries(${target} PUBLIC ${L_DEPENDS} PRIVATE ${L_PRIVATE_DEPENDS})
  velmora_target(${target})
endfunction()

# velmora_header_library(<target> DIR <folder under src/> PUBLIC_HEADERS <files>
#                         [DEPENDS <link items>]): headers only (inline owners and the like),
# staged as above for every target that links it.
function(velmora_header_library target)
  cmake_parse_arguments(L "" "DIR" "PUBLIC_HEADERS;DEPENDS" ${ARGN})
  if(NOT L_DIR OR NOT L_PUBLIC_HEADERS)
    message(FATAL_ERROR "velmora_header_library(${target}): DIR and PUBLIC_HEADERS are required")
  endif()
  set(public_root ${VELMORA_STAGED_HEADERS_DIR}/${target})
  file(REMOVE_RECURSE ${public_root})
  file(MAKE_DIRECTORY ${public_root})
  velmora_stage_headers(${public_root} ${L_DIR} ${L_PUBLIC_HEADERS})
  add_library(${target} INTERFACE)
  target_include_directories(${target} INTERFACE ${public_root})
  target_link_libraries(${target} INTERFACE ${L_DEPENDS})
endfunction()

# velmora_known_headers(<dir> <files>): headers of a library this build leaves out (render.so
# in a sanitizer build), so the check below does not ask for them.
function(velmora_known_headers dir)
  foreach(header ${ARGN})
    set_property(GLOBAL APPEND PROPERTY VELMORA_LISTED_HEADERS src/${dir}/${header})
  endforeach()
endfunction()

# Fails the configure when a header under src/ belongs to no library: it would be found by
# nothing, and the compiler's "not found" would not say why.
function(velmora_check_listed_headers)
  file(GLOB_RECURSE present RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src/*.h
    ${CMAKE_SOURCE_DIR}/src/*.inc)
  get_property(listed GLOBAL PROPERTY VELMORA_LISTED_HEADERS)
  list(REMOVE_ITEM present ${listed})
  if(present)
    list(JOIN present "\n  " unlisted)
    message(FATAL_ERROR "Headers listed by no velmora_library() (add each to the "
      "PUBLIC_HEADERS or PRIVATE_HEADERS of its library):\n  ${unlisted}")
  endif()
endfunction()

# velmora_embed_script(<target> <script under the target's DIR> <constant> <namespace>): the
# script's text as a constant of a header the build writes, named as the script with
# "_script.h" in place of ".js" and included as "<DIR>/<that name>" (DIR as the target's).
function(velmora_embed_script target dir script name namespace)
  set(in ${CMAKE_SOURCE_DIR}/src/${dir}/${script})
  string(REGEX REPLACE "\\.js$" "_script.h" header ${script})
  set(root ${CMAKE_CURRENT_BINARY_DIR}/${target}.scripts)
  set(out ${root}/${dir}/${header})
  # Written when the build is configured too, so that what reads the sources before a
  # build (the naming check) finds it; the command below keeps it current in builds.
  execute_process(COMMAND ${CMAKE_COMMAND} -DIN=${in} -DOUT=${out} -DNAME=${name} -DNAMESPACE=${namespace}
      -DROOT=${CMAKE_SOURCE_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/EmbedScript.cmake
    RESULT_VARIABLE embedded)
  if(NOT embedded EQUAL 0)
    message(FATAL_ERROR "Embedding src/${dir}/${script} failed")
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${in} -DOUT=${out} -DNAME=${name} -DNAMESPACE=${namespace}
      -DROOT=${CMAKE_SOURCE_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/EmbedScript.cmake
    DEPENDS ${in} ${CMAKE_SOURCE_DIR}/cmake/EmbedScript.cmake
    COMMENT "Embedding src/${dir}/${script}")
  target_sources(${target} PRIVATE ${out})
  target_include_directories(${target} PRIVATE ${root})
endfunction()
