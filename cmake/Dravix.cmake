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

# Links a target to the engine layers plus the compiled-in resources.
function(dravix_link_engine target)
  target_link_libraries(${target} PRIVATE ${DRAVIX_ENGINE_LAYERS} dravix_resources)
endfunction()
