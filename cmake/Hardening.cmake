# Hardened binaries for the program folder and its package: position-independent
# executables, full RELRO with immediate binding (BIND_NOW), fortified libc calls and
# stack protection, as Debian builds its own packages. Only in optimised builds without
# sanitizers: fortification needs the optimiser, and the sanitizers check more anyway.
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug" AND NOT VELMORA_SANITIZE AND NOT VELMORA_TSAN AND NOT VELMORA_FUZZ)
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
