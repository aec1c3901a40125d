# A man page: help2man on PROGRAM's --help and --version with the INCLUDES
# (its include files, separated by |), the examples' samples/ made the installed
# SAMPLES folder, written to MAN.gz with no time stamp (gzip -n).
set(arguments "")
string(REPLACE "|" ";" INCLUDES "${INCLUDES}")
foreach(include IN LISTS INCLUDES)
  list(APPEND arguments --include ${include})
endforeach()
execute_process(COMMAND ${HELP2MAN} --no-info --section 1 --name ${SUMMARY} ${arguments} --output ${MAN} ${PROGRAM}
                COMMAND_ERROR_IS_FATAL ANY)
file(READ ${MAN} text)
string(REGEX REPLACE "([ \n])samples/" "\\1${SAMPLES}/" text "${text}")
file(WRITE ${MAN} "${text}")
execute_process(COMMAND ${GZIP} -9nf ${MAN} COMMAND_ERROR_IS_FATAL ANY)
