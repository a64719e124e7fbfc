# The layers are held by the include paths. Each layer's folder is reached only through an include
# root of its own in the build tree (include/<layer>/<layer> -> the source folder), added PUBLIC
# to that layer's target: a target sees the layers it links and nothing else, so a file of a lower
# layer that includes a higher one fails to compile. Sources keep "skipjack/clsSkipjack.h" paths.
set(VANTREL_INCLUDE_ROOTS ${PROJECT_BINARY_DIR}/include)

# Gives <target> the include root of the layer in the current source folder (or LAYER, a folder
# of the source tree), and compiles each of HEADERS on its own with only what <target> sees, so a
# header that no file of its own layer includes is held to the layers as well.
function(vantrel_layer target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LAYER" "HEADERS")
  if(NOT arg_LAYER)
    file(RELATIVE_PATH arg_LAYER ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(root ${VANTREL_INCLUDE_ROOTS}/${arg_LAYER})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${arg_LAYER} ${root}/${arg_LAYER} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${root}>)
  else()
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
  endif()
  if(arg_HEADERS)
    vantrel_header_check(${target} ${arg_LAYER} ${arg_HEADERS})
  endif()
endfunction()

# Compiles one translation unit per header of <layer>, each including only that header, with the
# include paths and definitions of <target> (its own and those of everything it links).
function(vantrel_header_check target layer)
  string(MAKE_C_IDENTIFIER "${target}" id)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${id}_header_check)
  set(units "")
  foreach(header ${ARGN})
    string(MAKE_C_IDENTIFIER "${header}" unit)
    file(CONFIGURE OUTPUT ${dir}/${unit}.cpp CONTENT "#include \"${layer}/${header}\"\n")
    list(APPEND units ${dir}/${unit}.cpp)
  endforeach()
  add_library(${id}_header_check OBJECT ${units})
  target_include_directories(${id}_header_check PRIVATE
                             $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
  target_compile_definitions(${id}_header_check PRIVATE
                             $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
  # Generated headers (the IDL's) are made by the target's own dependencies.
  add_dependencies(${id}_header_check ${target})
endfunction()

# A test that passes only when <header> cannot be found by a file compiled with what <target>
# sees: the proof that the include roots keep that layer from reaching a higher one.
function(vantrel_layer_test target header)
  string(MAKE_C_IDENTIFIER "layering_${target}_${header}" name)
  add_test(NAME ${name}
           COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only
                   "-I$<JOIN:$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>,;-I>"
                   -include ${header} -x c++ /dev/null
           COMMAND_EXPAND_LISTS)
  set_tests_properties(${name} PROPERTIES PASS_REGULAR_EXPRESSION "${header}: No such file|.${header}. file not found")
endfunction()
