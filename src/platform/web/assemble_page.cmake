# Writes the one-file page: the template with its style, its script and the
# worker's script put in, the worker's script being the module's loader,
# the module itself in base64, and the worker's own code.
#   cmake -DPAGE_DIR=... -DPROGRAM_JS=... -DPROGRAM_WASM=... -DOUTPUT=... -P assemble_page.cmake
file(READ ${PAGE_DIR}/defmorph.html page)
file(READ ${PAGE_DIR}/page.css css)
file(READ ${PAGE_DIR}/page.js page_js)
file(READ ${PAGE_DIR}/worker.js worker_js)
file(READ ${PROGRAM_JS} loader)

execute_process(COMMAND base64 -w0 ${PROGRAM_WASM}
  OUTPUT_VARIABLE program RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "base64 of ${PROGRAM_WASM} failed")
endif()
string(STRIP "${program}" program)

set(worker "${loader}\nconst ProgramBase64 = \"${program}\";\n${worker_js}")

# Inside a script element the text must not close it or open a comment.
foreach(part css page_js worker)
  string(TOLOWER "${${part}}" lower)
  string(FIND "${lower}" "</script" closing)
  string(FIND "${lower}" "<!--" comment)
  if(NOT closing EQUAL -1 OR NOT comment EQUAL -1)
    message(FATAL_ERROR "The page's ${part} holds </script or <!--")
  endif()
endforeach()

string(REPLACE "@PAGE_CSS@" "${css}" page "${page}")
string(REPLACE "@PAGE_JS@" "${page_js}" page "${page}")
string(REPLACE "@WORKER_JS@" "${worker}" page "${page}")
file(WRITE ${OUTPUT} "${page}")
