# Builds from the same commit are the same byte for byte: what a tool would date with the build's
# time (the PE time stamp, the type library's creation string) is dated by SOURCE_DATE_EPOCH when
# it is set, else by the commit's date. Sets VANTREL_SOURCE_DATE_EPOCH (empty outside git).
set(VANTREL_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
if(VANTREL_SOURCE_DATE_EPOCH STREQUAL "")
  find_package(Git QUIET)
  if(GIT_EXECUTABLE AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                    OUTPUT_VARIABLE VANTREL_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET)
  endif()
endif()
if(WIN32 AND NOT VANTREL_SOURCE_DATE_EPOCH STREQUAL "")
  # GNU ld takes the PE time stamp from SOURCE_DATE_EPOCH.
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env
                                SOURCE_DATE_EPOCH=${VANTREL_SOURCE_DATE_EPOCH})
endif()
