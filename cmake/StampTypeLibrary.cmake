# Run with -P after widl: widl dates a type library with the time of the build, twice: the text
# "Created by WIDL version V at <ctime>" and, right after it, the same time as a 32-bit custom
# value. This writes the time of EPOCH (seconds, UTC) in both places, in the same bytes, so
# nothing else in the file moves. Usage: -DTLB=file -DEPOCH=seconds (nothing to do when empty)
if(EPOCH STREQUAL "")
  return()
endif()
set(ENV{SOURCE_DATE_EPOCH} ${EPOCH})
string(TIMESTAMP date "%a %b %d %H:%M:%S %Y" UTC)
find_program(PERL perl REQUIRED)
execute_process(
  COMMAND ${PERL} -0777 -pi -e
          "s/(Created by WIDL version \\S+ at ).{24}(\\n?WW\\x13\\x00)..../\$1 . '${date}' . \$2 . pack('V', ${EPOCH})/se or die 'no creation time in the type library\\n'"
          ${TLB}
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not date ${TLB}")
endif()
