# Warnings for the project's own targets; third-party headers are included as system headers.
set(VELMORA_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wformat=2 -Wimplicit-fallthrough)
# float-cast-overflow is not part of GCC's "undefined" group: a page's 1e308 turned into
# an integer is exactly the kind of input the tests send.
set(VELMORA_SAN_FLAGS -fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined,float-cast-overflow)
set(VELMORA_TSAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)

# velmora_target(<target>): warnings and, in a sanitizer build, ASan/UBSan (or TSan).
function(velmora_target target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${VELMORA_WARNINGS}>)
  if(VELMORA_SANITIZE)
    target_compile_options(${target} PRIVATE ${VELMORA_SAN_FLAGS})
    target_link_options(${target} PRIVATE ${VELMORA_SAN_FLAGS})
  elseif(VELMORA_TSAN)
    target_compile_options(${target} PRIVATE ${VELMORA_TSAN_FLAGS})
    target_link_options(${target} PRIVATE ${VELMORA_TSAN_FLAGS})
  endif()
endfunction()

# velmora_test(<name> SOURCES ... LIBS ...): a GoogleTest executable registered with CTest.
function(velmora_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  velmora_target(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE VELMORA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      VELMORA_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(NOT VELMORA_CHECKS_IN_ALL)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "unit;${T_LABELS}")
endfunction()
