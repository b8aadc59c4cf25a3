# The Windows host, listed for src/CMakeLists.txt.
set(DEFMORPH_HOST_SOURCES
  host/win32/code_page.cc
  host/win32/command_line.cc
  host/win32/process.cc
  host/win32/string_memory.cc
  host/win32/win32_console.cc
  host/win32/win32_failure.cc
  host/win32/win32_files.cc)
