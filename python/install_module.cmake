# Installs the Python module and its types, run by cmake --install (and by CPack, through DESTDIR)
# with CMAKE_INSTALL_PREFIX the prefix of that run. Given vantrel_python_dir (empty: chosen here),
# vantrel_python_xy (python3.11), vantrel_python, vantrel_python_module and vantrel_python_stub.
#
# /usr is Debian's place for packaged modules and /usr/local its place for local ones, both on
# its python3's sys.path; any other prefix gets the site-packages that a Python (or a venv) of
# that prefix searches.
set(dir "${vantrel_python_dir}")
if(dir STREQUAL "" AND CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(dir lib/python3/dist-packages)
elseif(dir STREQUAL "" AND CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
  set(dir lib/${vantrel_python_xy}/dist-packages)
elseif(dir STREQUAL "")
  set(dir lib/${vantrel_python_xy}/site-packages)
endif()
if(NOT IS_ABSOLUTE "${dir}")
  set(dir "${CMAKE_INSTALL_PREFIX}/${dir}")
endif()
file(INSTALL DESTINATION "${dir}" TYPE MODULE FILES "${vantrel_python_module}")
file(INSTALL DESTINATION "${dir}/vantrel-stubs" TYPE FILE FILES "${vantrel_python_stub}")

# Says how to reach a place that the prefix's Python (or else the build's) does not search; a
# staged install (DESTDIR) is not run from where it is written.
if("$ENV{DESTDIR}" STREQUAL "")
  set(python "${vantrel_python}")
  if(EXISTS "${CMAKE_INSTALL_PREFIX}/bin/python3")
    set(python "${CMAKE_INSTALL_PREFIX}/bin/python3")
  endif()
  execute_process(
    COMMAND "${python}" -c
            "import os, sys; sys.exit(os.path.realpath(sys.argv[1]) not in map(os.path.realpath, sys.path))"
            "${dir}"
    RESULT_VARIABLE searched)
  if(NOT searched EQUAL 0)
    message(STATUS "${python} does not search ${dir}: run it with PYTHONPATH=${dir}")
  endif()
endif()
