# velmora_fuzz_target(<name> SOURCES ... LIBS ...): a libFuzzer executable fuzz_<name>.
# The project sources a target exercises are listed in SOURCES and compiled into it, so
# they carry the fuzzer's coverage instrumentation next to ASan and UBSan.
include_guard(GLOBAL)

function(velmora_fuzz_target name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(WARNING "fuzz_${name} needs clang; skipped")
    return()
  endif()
  # Set here, not at file level: the include guard keeps a file-level variable to the
  # first folder that includes this file.
  set(flags -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_executable(fuzz_${name} ${F_SOURCES})
  velmora_target(fuzz_${name})
  target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(fuzz_${name} PRIVATE ${flags})
  target_link_options(fuzz_${name} PRIVATE ${flags})
  target_link_libraries(fuzz_${name} PRIVATE ${F_LIBS})
endfunction()
