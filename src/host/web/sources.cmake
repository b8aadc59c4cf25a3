# The web host, listed for src/CMakeLists.txt.
set(DEFMORPH_HOST_SOURCES
  host/web/process.cc
  host/web/web_files.cc
  host/web/web_screen.cc)
