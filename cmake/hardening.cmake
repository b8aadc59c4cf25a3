# The hardening Debian asks of a program it ships, for the Linux program
# outside the sanitizer builds (which bring their own runtime and checks);
# the Windows and web builds keep their own options:
#   -fstack-protector-strong          a canary in every function with a local array
#   -D_FORTIFY_SOURCE=3               bounds-checked library calls (needs -O)
#   -Wl,-z,relro,-z,now               relocations resolved at start, then read-only
#   -static-pie                       static, and loaded at a random address
# A toolchain whose C and C++ runtimes cannot be linked into a static PIE
# gets a plain static program with the rest of the hardening.
# The product's code (src/) is compiled so, by defmorph_hardened(target);
# the tests, benchmarks and fuzz targets keep the plain options.
# DEFMORPH_PROGRAM_LINK_OPTIONS are those of the programs themselves.

set(DEFMORPH_HARDENED OFF)
set(DEFMORPH_PROGRAM_LINK_OPTIONS)
function(defmorph_hardened target)
  if(DEFMORPH_HARDENED)
    # Replaces whatever level the compiler may set by default.
    target_compile_options(${target} PRIVATE -fstack-protector-strong
      $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3>)
  endif()
endfunction()
if(WIN32 OR EMSCRIPTEN OR DEFMORPH_SANITIZE OR DEFMORPH_FUZZ)
  return()
endif()
set(DEFMORPH_HARDENED ON)

include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS -fPIE)
set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
# std::string pulls in the C++ runtime, so its archive must be position
# independent too.
check_cxx_source_compiles("#include <string>
  int main(int argc, char** argv) { return static_cast<int>(std::string(argv[argc - 1]).size()); }"
  DEFMORPH_STATIC_PIE)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)

if(DEFMORPH_STATIC_PIE)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  set(DEFMORPH_PROGRAM_LINK_OPTIONS -static-pie)
else()
  message(STATUS "This toolchain cannot link a static PIE; the program is linked -static")
  set(DEFMORPH_PROGRAM_LINK_OPTIONS -static)
endif()
list(APPEND DEFMORPH_PROGRAM_LINK_OPTIONS -Wl,-z,relro,-z,now)
# Not hardening, but how the same programs are linked: the sections nothing
# refers to are left out. The C++ runtime's archive holds a section for each
# function, and the programs use little of it; a program a fifth smaller
# maps fewer pages and fixes up fewer addresses at every start.
list(APPEND DEFMORPH_PROGRAM_LINK_OPTIONS -Wl,--gc-sections)
