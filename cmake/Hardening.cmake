# SPDX-License-Identifier: GPL-3.0-or-later
# The hardening that Debian builds its packages with: a stack protector,
# fortified libc calls (they need optimisation, so not in Debug builds, where
# the sanitizers run), format-string checks, position-independent
# executables and read-only relocations bound at start; where the compiler
# has them, stack-clash protection and control-flow protection (x86's CET),
# which Debian adds on the architectures that support them.
option(VZ_HARDENING "Build with the distribution's hardening flags" ON)
if(VZ_HARDENING)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security
                      "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  add_link_options(-Wl,-z,relro -Wl,-z,now)
  include(CheckCXXCompilerFlag)
  foreach(flag -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "VZ_HAS${flag}" supported)
    check_cxx_compiler_flag(${flag} ${supported})
    if(${supported})
      add_compile_options(${flag})
    endif()
  endforeach()
endif()
