# The POSIX adapter, for src/CMakeLists.txt.
defmorph_library(platform/posix
  SOURCES
    fd_output.cc
    glyph_encoding.cc
    host_console.cc
    host_failure.cc
    own_output.cc
    posix_files.cc
    process.cc
    stream_output.cc
    string_memory.cc
    system_calls.cc
    target_path.cc
    terminal_console.cc
    terminal_guard.cc
    terminal_signals.cc
  USES failure host platform)
