# Build conventions shared by every folder.

# A layer library made of every source below its folder.
function(dravix_layer name)
  cmake_parse_arguments(L "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT srcs)   # a layer not yet written still links
    set(srcs ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${srcs} "// empty layer\n")
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_DEPS})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_compile_options(${name} PRIVATE -Wall -Wextra)
endfunction()

# Every layer below the program, in link order.
set(DRAVIX_ENGINE_LAYERS sending declaration lib platform CACHE INTERNAL "")

# The engine's C functions that a program exports from its own executable (a dynamic symbol list), so
# that a look-up by name in the running program finds them.
set(DRAVIX_PROGRAM_EXPORTS ${PROJECT_SOURCE_DIR}/sending/exports.dynlist CACHE INTERNAL "")

# Makes an executable export the names of the dynamic symbol list; each is linked in even when nothing
# in the executable calls it.
function(dravix_export_program_symbols target)
  file(READ ${DRAVIX_PROGRAM_EXPORTS} text)
  string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" names "${text}")
  foreach(n ${names})
    target_link_options(${target} PRIVATE "-Wl,--undefined=${n}")
  endforeach()
  target_link_options(${target} PRIVATE "-Wl,--dynamic-list=${DRAVIX_PROGRAM_EXPORTS}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${DRAVIX_PROGRAM_EXPORTS})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${DRAVIX_PROGRAM_EXPORTS})
endfunction()

# Links a target to the engine layers plus the compiled-in resources; an executable also exports the
# engine's C functions.
function(dravix_link_engine target)
  target_link_libraries(${target} PRIVATE ${DRAVIX_ENGINE_LAYERS} dravix_resources)
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "EXECUTABLE")
    dravix_export_program_symbols(${target})
  endif()
endfunction()
