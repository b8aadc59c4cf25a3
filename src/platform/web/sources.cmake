# The web adapter, for src/CMakeLists.txt.
defmorph_library(platform/web
  SOURCES
    process.cc
    web_files.cc
    web_screen.cc
  USES failure host platform)
