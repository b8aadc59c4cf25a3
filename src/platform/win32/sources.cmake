# The Win32 adapter, for src/CMakeLists.txt.
defmorph_library(platform/win32
  SOURCES
    code_page.cc
    command_line.cc
    process.cc
    string_memory.cc
    win32_console.cc
    win32_failure.cc
    win32_files.cc
  USES failure host platform)
