# The one version of the project is project(VERSION); this adds the commit when the sources are a
# git checkout. Included from the top level it defines the target vantrel_version, whose generated
# header vantrel_version.h is rewritten on every build but changes only with the commit, so a new
# commit recompiles the one file that prints it. Run with -P it writes that header.
if(CMAKE_SCRIPT_MODE_FILE)
  set(commit "")
  if(GIT_EXECUTABLE AND EXISTS "${SOURCE_DIR}/.git")
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse --short=12 HEAD
                    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                    RESULT_VARIABLE failed)
    if(failed)
      set(commit "")
    else()
      execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" status --porcelain
                              --untracked-files=no
                      OUTPUT_VARIABLE changes ERROR_QUIET)
      if(NOT changes STREQUAL "")
        string(APPEND commit "-dirty")
      endif()
    endif()
  endif()
  set(line "${VERSION}")
  if(NOT commit STREQUAL "")
    string(APPEND line " (commit ${commit})")
  endif()
  set(content "#pragma once\n#define VANTREL_VERSION \"${VERSION}\"\n"
              "#define VANTREL_VERSION_LINE \"${line}\"\n")
  string(JOIN "" content ${content})
  if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" old)
  endif()
  if(NOT old STREQUAL content)
    file(WRITE "${OUTPUT}" "${content}")
  endif()
  return()
endif()

find_package(Git QUIET)
set(_vantrel_version_dir "${PROJECT_BINARY_DIR}/generated")
add_custom_target(vantrel_version_header
  COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DVERSION=${PROJECT_VERSION}
          -DGIT_EXECUTABLE=${GIT_EXECUTABLE} -DOUTPUT=${_vantrel_version_dir}/vantrel_version.h
          -P "${CMAKE_CURRENT_LIST_FILE}"
  BYPRODUCTS "${_vantrel_version_dir}/vantrel_version.h"
  COMMENT "Version header"
  VERBATIM)
add_library(vantrel_version INTERFACE)
target_include_directories(vantrel_version INTERFACE "${_vantrel_version_dir}")
add_dependencies(vantrel_version vantrel_version_header)
