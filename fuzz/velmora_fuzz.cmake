# velmora_fuzz_target(<name> SOURCES ... HEADERS_OF ... LIBS ...): a libFuzzer executable
# fuzz_<name>. The project sources a target exercises are listed in SOURCES and compiled
# into it, so they carry the fuzzer's coverage instrumentation next to ASan and UBSan;
# HEADERS_OF names the libraries those sources come from, whose staged headers (public
# and private, cmake/Library.cmake) they include.
include_guard(GLOBAL)

function(velmora_fuzz_headers_of target)
  foreach(library ${ARGN})
    target_include_directories(${target} PRIVATE ${VELMORA_STAGED_HEADERS_DIR}/${library}
      ${VELMORA_STAGED_HEADERS_DIR}/${library}.private)
  endforeach()
endfunction()

function(velmora_fuzz_target name)
  cmake_parse_arguments(F "" "" "SOURCES;HEADERS_OF;LIBS" ${ARGN})
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(WARNING "fuzz_${name} needs clang; skipped")
    return()
  endif()
  # Set here, not at file level: the include guard keeps a file-level variable to the
  # first folder that includes this file.
  set(flags -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_executable(fuzz_${name} ${F_SOURCES})
  velmora_target(fuzz_${name})
  velmora_fuzz_headers_of(fuzz_${name} ${F_HEADERS_OF})
  target_compile_options(fuzz_${name} PRIVATE ${flags})
  target_link_options(fuzz_${name} PRIVATE ${flags})
  target_link_libraries(fuzz_${name} PRIVATE ${F_LIBS})
endfunction()
