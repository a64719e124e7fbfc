# Compiles an IDL file with the MinGW widl: the type library, a header and the identifiers.
# The system IDL files come from libwine-dev, stdole2.tlb from Wine's own Windows libraries.
set(VANTREL_WIDL ${VANTREL_MINGW_TRIPLE}-widl)
# The defaults are where Debian's packages put them.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(VANTREL_WIDL_ARCH -m64)
  set(stdole_default /usr/lib/x86_64-linux-gnu/wine/x86_64-windows)
else()
  set(VANTREL_WIDL_ARCH -m32)
  set(stdole_default /usr/lib/i386-linux-gnu/wine/i386-windows)
endif()
set(VANTREL_STDOLE_DIR ${stdole_default} CACHE PATH "The folder that holds Wine's stdole2.tlb")
set(VANTREL_WIDL_INCLUDE /usr/include/wine/wine/windows
    CACHE PATH "The folder of the system IDL files (libwine-dev)")

# Makes <name>.tlb, <name>_idl.h and the library target vantrel_idl (the identifiers) in the
# current binary directory.
function(vantrel_idl idl name)
  set(out ${CMAKE_CURRENT_BINARY_DIR})
  add_custom_command(
    OUTPUT ${out}/${name}.tlb
    COMMAND ${VANTREL_WIDL} ${VANTREL_WIDL_ARCH} -I ${VANTREL_WIDL_INCLUDE} -L ${VANTREL_STDOLE_DIR}
            -t -o ${out}/${name}.tlb ${idl}
    COMMAND ${CMAKE_COMMAND} -DTLB=${out}/${name}.tlb -DEPOCH=${VANTREL_SOURCE_DATE_EPOCH}
            -P ${PROJECT_SOURCE_DIR}/cmake/StampTypeLibrary.cmake
    DEPENDS ${idl} ${PROJECT_SOURCE_DIR}/cmake/StampTypeLibrary.cmake VERBATIM)
  add_custom_command(
    OUTPUT ${out}/${name}_idl.h ${out}/${name}_i.cpp
    COMMAND ${VANTREL_WIDL} ${VANTREL_WIDL_ARCH} -I ${VANTREL_WIDL_INCLUDE} -h -H ${out}/${name}_idl.h
            -u -U ${out}/${name}_i.cpp ${idl}
    DEPENDS ${idl} VERBATIM)
  add_library(vantrel_idl STATIC ${out}/${name}_i.cpp ${out}/${name}_idl.h)
  target_include_directories(vantrel_idl PUBLIC ${out})
endfunction()

# Reads the library, class and interface identifiers from the IDL, once, into VANTREL_LIBID,
# VANTREL_CLSID and VANTREL_IID (as the IDL writes them, without braces), and writes them for the
# test scripts as a shell fragment, <sh_out>: libid, clsid and iid, in braces.
function(vantrel_idl_identifiers idl sh_out)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${idl})
  file(READ ${idl} text)
  set(LIBID_declaration "library Vantrel")
  set(CLSID_declaration "coclass clsVantrel")
  set(IID_declaration "interface _clsVantrel")
  foreach(kind LIBID CLSID IID)
    string(REGEX MATCH
           "uuid\\(([0-9A-Fa-f-]+)\\)[^[]*\\][ \t\r\n]*${${kind}_declaration}[ \t\r\n:{]"
           found "${text}")
    if(NOT found)
      message(FATAL_ERROR "no uuid for ${${kind}_declaration} in ${idl}")
    endif()
    set(VANTREL_${kind} ${CMAKE_MATCH_1})
    set(VANTREL_${kind} ${CMAKE_MATCH_1} PARENT_SCOPE)
  endforeach()
  file(CONFIGURE OUTPUT ${sh_out} CONTENT
       "libid='{${VANTREL_LIBID}}'\nclsid='{${VANTREL_CLSID}}'\niid='{${VANTREL_IID}}'\n")
endfunction()

# Reads the type library's name, version and lcid from the attributes of the IDL's library
# statement and writes them as C++ constants, <header_out>, so the registration states what the
# type library itself says.
function(vantrel_idl_library idl header_out)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${idl})
  file(READ ${idl} text)
  string(REGEX MATCH "\\[([^][]*)\\][ \t\r\n]*library[ \t\r\n]+([A-Za-z_][A-Za-z0-9_]*)" found
         "${text}")
  if(NOT found)
    message(FATAL_ERROR "no library statement with attributes in ${idl}")
  endif()
  set(name ${CMAKE_MATCH_2})
  set(attributes "${CMAKE_MATCH_1}")
  if(NOT attributes MATCHES "version\\(([0-9]+)\\.([0-9]+)\\)")
    message(FATAL_ERROR "no version(major.minor) for library ${name} in ${idl}")
  endif()
  set(major ${CMAKE_MATCH_1})
  set(minor ${CMAKE_MATCH_2})
  if(NOT attributes MATCHES "lcid\\((0x[0-9A-Fa-f]+|[0-9]+)\\)")
    message(FATAL_ERROR "no lcid for library ${name} in ${idl}")
  endif()
  set(lcid ${CMAKE_MATCH_1})
  get_filename_component(source ${idl} NAME)
  file(CONFIGURE OUTPUT ${header_out} CONTENT "#pragma once
// Made by the build from ${source}: the type library's name, version and lcid.
namespace vantrel::idl {

inline constexpr const wchar_t* kLibraryName = L\"${name}\";
inline constexpr unsigned short kTypeLibraryMajor = ${major};
inline constexpr unsigned short kTypeLibraryMinor = ${minor};
inline constexpr unsigned long kTypeLibraryLcid = ${lcid};

}  // namespace vantrel::idl
")
endfunction()

# Writes an .rc fragment with resource <type> 1: a 32-bit length, 16, then the 16 bytes of the
# interface identifier <iid> (as the IDL writes it).
function(vantrel_iid_resource iid type rc_out)
  string(REPLACE "-" "" hex "${iid}")
  string(SUBSTRING ${hex} 0 8 data1)
  string(SUBSTRING ${hex} 8 4 data2)
  string(SUBSTRING ${hex} 12 4 data3)
  # The eight bytes of Data4 go out in order, so each 32-bit little-endian word reverses four.
  set(words "")
  foreach(start 16 24)
    set(word "")
    foreach(i 0 2 4 6)
      math(EXPR at "${start} + ${i}")
      string(SUBSTRING ${hex} ${at} 2 byte)
      set(word "${byte}${word}")
    endforeach()
    list(APPEND words "0x${word}L")
  endforeach()
  list(JOIN words ", " data4)
  file(CONFIGURE OUTPUT ${rc_out} CONTENT
       "1 ${type}\nBEGIN\n  16L, 0x${data1}L, 0x${data3}${data2}L, ${data4}\nEND\n")
endfunction()
