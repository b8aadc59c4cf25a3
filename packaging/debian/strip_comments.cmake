# Run by cpack once its staging install is done, before the Debian package
# is made: cpack's own strip leaves the compiler's .comment and the .note
# section in each program, which Debian's packaging tools remove too.
file(GLOB programs ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/bin/*)
foreach(program ${programs})
  execute_process(
    COMMAND ${CPACK_DEFMORPH_STRIP} --remove-section=.comment --remove-section=.note ${program}
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
