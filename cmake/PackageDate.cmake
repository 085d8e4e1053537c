# SPDX-License-Identifier: GPL-3.0-or-later
# Read by cpack before it makes the package (CPACK_PROJECT_CONFIG_FILE). cpack
# stamps every file of the package with SOURCE_DATE_EPOCH when it is set, so
# that two packages of the same sources are the same bytes. When the caller
# has not set it, it is the time of the last commit, or, outside a git
# checkout, the date of the package's changelog entry (as Debian's own tools
# take it).
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  return()
endif()
execute_process(COMMAND git -C "${CPACK_VZ_SOURCE_DIR}" log -1 --format=%ct
                OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE git_failed ERROR_QUIET)
if(git_failed OR NOT epoch MATCHES "^[0-9]+$")
  file(STRINGS "${CPACK_VZ_SOURCE_DIR}/packaging/changelog" trailer REGEX "^ -- .*>  " LIMIT_COUNT 1)
  string(REGEX REPLACE "^ -- .*>  " "" date "${trailer}")
  execute_process(COMMAND date -u -d "${date}" +%s
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE date_failed)
  if(date_failed OR NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "cannot tell the package's date: no git history, and no date in packaging/changelog")
  endif()
endif()
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
