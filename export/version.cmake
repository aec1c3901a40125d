# Writes version.h: the project's version, and the git revision when the
# sources are a git clone (a tarball has none). Run at every build so that the
# revision follows new commits; configure_file leaves the file alone, and
# nothing is rebuilt, while the text stays the same.
set(REVISION "")
find_program(GIT git)
if(GIT AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --short HEAD
                  OUTPUT_VARIABLE hash OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed ERROR_QUIET)
  if(NOT failed AND hash)
    set(REVISION " (git ${hash})")
  endif()
endif()
configure_file("${INPUT}" "${OUTPUT}" @ONLY)
