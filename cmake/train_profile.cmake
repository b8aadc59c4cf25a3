# Runs the counted program over every golden source, one at a time in a
# folder of its own, so that its counters hold the profile of those
# conversions and nothing older.
#   cmake -DPROGRAM=... -DPROFILE=... -DSOURCES=... -DWORK=... -DSTAMP=... -P train_profile.cmake
file(GLOB old ${PROFILE}/*.gcda)
if(old)
  file(REMOVE ${old})
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(GLOB cases LIST_DIRECTORIES true ${SOURCES}/*)
foreach(case ${cases})
  if(EXISTS ${case}/SOURCE.DEF)
    file(COPY_FILE ${case}/SOURCE.DEF ${WORK}/SOURCE.DEF)
    # The console is no terminal here, so the program waits for no key.
    execute_process(COMMAND ${PROGRAM} SOURCE.DEF WORKING_DIRECTORY ${WORK}
      INPUT_FILE /dev/null OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE status)
    if(NOT status MATCHES "^[0-9]+$")
      message(FATAL_ERROR "the counted program did not run: ${status}")
    endif()
    file(REMOVE ${WORK}/SOURCE.DEF ${WORK}/XOLT-PC.NEW)
  endif()
endforeach()
file(TOUCH ${STAMP})
