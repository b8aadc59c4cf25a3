# Writes a text file of the sources as editors on Windows read it:
#   cmake -DSOURCE=README.md -DTARGET=out/README.md -P windows_text.cmake
# Every line ends in CR LF, without which Notepad before Windows 10 1809
# shows the whole file as one line. A file that holds bytes beyond ASCII
# (UTF-8: "–", "×", "—") begins with the UTF-8 byte-order mark, without
# which those editors read it in the system's ANSI code page; a file of
# ASCII alone reads the same in every code page and gets none, so that
# `type` at the Command Prompt shows it without a stray mark.
file(READ ${SOURCE} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
set(mark "")
string(REGEX MATCH "[^\t\r\n -~]" beyond "${text}")
if(NOT beyond STREQUAL "")
  string(ASCII 239 187 191 mark)
endif()
file(WRITE ${TARGET} "${mark}${text}")
