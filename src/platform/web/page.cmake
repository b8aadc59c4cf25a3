# The page: the program compiled to WebAssembly for a Web Worker, and one
# self-contained HTML file that holds it with the page's own style and
# script, so that it opens from file:// as well as from any static server
# and loads nothing once open. Included by src/CMakeLists.txt.
# Memory starts large enough for the largest source's strings and target,
# which otherwise grow it a step at a time; it is only reserved until used.
# The worker hands each fresh instance the memory of the last one, cleared,
# whose pages the browser then need not find anew: memory the module is
# given instead of making its own. The run needs little stack.
target_link_options(defmorph PRIVATE
  -sMODULARIZE=1
  -sEXPORT_NAME=createDefmorph
  -sENVIRONMENT=worker
  -sINVOKE_RUN=0
  -sEXPORTED_RUNTIME_METHODS=callMain
  -sALLOW_MEMORY_GROWTH=1
  -sINITIAL_MEMORY=64MB
  -sMAXIMUM_MEMORY=2GB
  -sIMPORTED_MEMORY=1
  -sTOTAL_STACK=1MB
  -sFILESYSTEM=0)
set_target_properties(defmorph PROPERTIES SUFFIX ".js")

set(page_dir ${CMAKE_CURRENT_SOURCE_DIR}/platform/web/page)
set(page ${PROJECT_BINARY_DIR}/defmorph.html)
add_custom_command(OUTPUT ${page}
  COMMAND ${CMAKE_COMMAND}
    -DPAGE_DIR=${page_dir}
    -DPROGRAM_JS=$<TARGET_FILE:defmorph>
    -DPROGRAM_WASM=$<TARGET_FILE_DIR:defmorph>/defmorph.wasm
    -DOUTPUT=${page}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/platform/web/assemble_page.cmake
  DEPENDS defmorph
    ${CMAKE_CURRENT_SOURCE_DIR}/platform/web/assemble_page.cmake
    ${page_dir}/defmorph.html ${page_dir}/page.css ${page_dir}/page.js ${page_dir}/worker.js
  COMMENT "Assembling the page defmorph.html"
  VERBATIM)
add_custom_target(defmorph_page ALL DEPENDS ${page})
