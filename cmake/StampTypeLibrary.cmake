# Run with -P after widl: widl writes "Created by WIDL version V at <ctime>" into a type library
# with the time of the build. This writes the time of EPOCH (seconds, UTC) there instead, in the
# same 24 characters, so nothing else in the file moves. Usage: -DTLB=file -DEPOCH=seconds
if(EPOCH STREQUAL "")
  return()
endif()
set(ENV{SOURCE_DATE_EPOCH} ${EPOCH})
string(TIMESTAMP date "%a %b %d %H:%M:%S %Y" UTC)
find_program(PERL perl REQUIRED)
execute_process(
  COMMAND ${PERL} -0777 -pi -e "s/(Created by WIDL version \\S+ at ).{24}/\${1}${date}/s" ${TLB}
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not date ${TLB}")
endif()
