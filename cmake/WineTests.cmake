# Tests of the Windows builds run under Wine, in one private prefix per build directory that is
# created once per test run (the fixture "wine"), with the DLL registered by the prefix's own
# regsvr32, served by one wineserver kept for the whole run and stopped at the end, so none lingers.
# GoogleTest for the cross build comes from the sources Debian ships with libgtest-dev.
set(VANTREL_GOOGLETEST_SOURCE /usr/src/googletest
    CACHE PATH "The GoogleTest sources to build for Windows (libgtest-dev)")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${VANTREL_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  # Debian's wine starts the 32-bit loader, which sends C:\windows\system32 to syswow64; the
  # 64-bit loader runs the prefix's 64-bit programs (cscript, regsvr32) themselves.
  set(VANTREL_WINE_LOADER_DIR /usr/lib/wine CACHE PATH "Where Debian keeps Wine's 64-bit loader")
  find_program(VANTREL_WINE NAMES wine64 wine PATHS ${VANTREL_WINE_LOADER_DIR})
else()
  find_program(VANTREL_WINE wine)
endif()
find_program(VANTREL_WINESERVER wineserver)
set(VANTREL_WINE_PREFIX ${PROJECT_BINARY_DIR}/wineprefix)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(VANTREL_WIN_SYSTEM_DIR "C:\\windows\\system32")
else()
  # A 32-bit program in the 64-bit prefix finds its system folder in syswow64.
  set(VANTREL_WIN_SYSTEM_DIR "C:\\windows\\syswow64")
endif()
set(VANTREL_WINE_ENVIRONMENT
    "WINEPREFIX=${VANTREL_WINE_PREFIX}" "WINEARCH=win64" "WINEDEBUG=-all" "LC_ALL=C.UTF-8"
    "WINEDLLOVERRIDES=mscoree,mshtml=" "VANTREL_WIN_SYSTEM_DIR=${VANTREL_WIN_SYSTEM_DIR}"
    "WINE=${VANTREL_WINE}" "WINESERVER=${VANTREL_WINESERVER}")
set(VANTREL_WINE_DIR ${PROJECT_SOURCE_DIR}/cmake/wine)

if(VANTREL_WINE AND VANTREL_WINESERVER)
  set(VANTREL_WINE_TESTS ON)
  add_test(NAME wine_prefix
           COMMAND sh ${VANTREL_WINE_DIR}/prefix.sh $<TARGET_FILE:Vantrel>)
  set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 300
                       ENVIRONMENT "${VANTREL_WINE_ENVIRONMENT}")
  # The run's server, kept alive by the fixture; none is left afterwards.
  add_test(NAME wine_stop COMMAND sh -c "\"$WINESERVER\" -k 2>/dev/null; true")
  set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60
                       ENVIRONMENT "${VANTREL_WINE_ENVIRONMENT}")
else()
  set(VANTREL_WINE_TESTS OFF)
  message(STATUS "Wine not found: the tests of the Windows build are left out "
                 "(scripts/install-deps.sh --windows installs it)")
endif()

# A Wine program that waits for ever (a dialog nobody sees, a lost message) must fail its test, not
# hang the run: every Wine test and every cscript client has a time limit, in seconds.
set(VANTREL_WINE_TEST_TIMEOUT 300 CACHE STRING "The time limit of each test under Wine")
set(VANTREL_CSCRIPT_TIMEOUT 120 CACHE STRING "The time limit of one cscript client under Wine")
list(APPEND VANTREL_WINE_ENVIRONMENT "VANTREL_CSCRIPT_TIMEOUT=${VANTREL_CSCRIPT_TIMEOUT}")

# Adds a test that runs under Wine in the shared prefix; the command is run as given.
function(vantrel_wine_test name)
  if(NOT VANTREL_WINE_TESTS)
    return()
  endif()
  add_test(NAME ${name} COMMAND ${ARGN})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT ${VANTREL_WINE_TEST_TIMEOUT}
                       ENVIRONMENT "${VANTREL_WINE_ENVIRONMENT}")
endfunction()

# Adds a test that runs a cscript client and passes only when the script's own last line reads
# "N passed, 0 failed": Wine's cscript exits 0 even when a script dies.
function(vantrel_cscript_test name script)
  vantrel_wine_test(${name} sh ${VANTREL_WINE_DIR}/cscript.sh ${script} ${ARGN})
endfunction()

# The other build trees some Windows tests use: the native tool and comparison (interop, code
# pages) and, for win64, the 32-bit DLL registered beside its own. The presets set them.
set(VANTREL_NATIVE_BUILD "" CACHE PATH "The native build tree, for the interop and code page tests")
set(VANTREL_WIN32_BUILD "" CACHE PATH "The win32 build tree, for the test of both registry views")

# Sets <out> to <relative> inside the build tree named by the cache variable <tree>, for the Wine
# test <test>. When <tree> is not set, <out> is empty and <test> is registered as a test that
# skips and says why, as configure does; a file not built yet is the test's own skip, at run time.
function(vantrel_other_build_file out tree relative test)
  set(${out} "" PARENT_SCOPE)
  if(NOT VANTREL_WINE_TESTS)
    return()
  endif()
  if(NOT ${tree})
    set(reason "${test} needs ${relative} of another build tree: ${tree} is not set (the presets set it)")
    message(STATUS "${reason}: skipped")
    add_test(NAME ${test} COMMAND sh -c "echo \"$1\"; exit 77" sh "${reason}")
    set_tests_properties(${test} PROPERTIES SKIP_RETURN_CODE 77)
    return()
  endif()
  set(file ${${tree}}/${relative})
  if(NOT EXISTS ${file})
    message(STATUS "${test} uses ${file}, not built yet: the test skips unless it is built first")
  endif()
  set(${out} ${file} PARENT_SCOPE)
endfunction()
