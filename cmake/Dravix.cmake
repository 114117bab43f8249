# Build conventions shared by every folder.

# A layer's libraries, made of every source below its folder: <name> holds what runs without windows and
# links no Qt Widgets, PrintSupport or WebEngine (the command-line tools link only these); <name>_windows
# holds the window code, the sources whose paths (relative to the folder) match a WINDOWS pattern, linked to
# <name>, to the layers below's window libraries (WINDOW_LAYERS) and to the WINDOW_DEPS.
function(dravix_layer name)
  cmake_parse_arguments(L "" "" "DEPS;WINDOWS;WINDOW_LAYERS;WINDOW_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  set(window_srcs "")
  foreach(src ${srcs})
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${src})
    foreach(pattern ${L_WINDOWS})
      if(rel MATCHES "^${pattern}$")
        list(APPEND window_srcs ${src})
        break()
      endif()
    endforeach()
  endforeach()
  if(window_srcs)
    list(REMOVE_ITEM srcs ${window_srcs})
  endif()
  if(NOT srcs)   # a layer not yet written still links
    set(srcs ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${srcs} "// empty layer\n")
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_DEPS})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  if(window_srcs)
    add_library(${name}_windows STATIC ${window_srcs})
    target_link_libraries(${name}_windows PUBLIC ${name} ${L_WINDOW_LAYERS} ${L_WINDOW_DEPS})
    set_target_properties(${name}_windows PROPERTIES AUTOMOC ON)
    target_compile_options(${name}_windows PRIVATE -Wall -Wextra)
  endif()
endfunction()

# Every layer below the program, in link order, window code included.
set(DRAVIX_ENGINE_LAYERS sending_windows sending declaration lib_windows lib platform_windows platform
    CACHE INTERNAL "")

# The engine's C functions that a program exports from its own executable (a dynamic symbol list), so
# that a look-up by name in the running program finds them.
set(DRAVIX_PROGRAM_EXPORTS ${PROJECT_SOURCE_DIR}/sending/exports.dynlist CACHE INTERNAL "")

# The names of the dynamic symbol list defined outside the window code: a command-line tool exports
# these (the generator finds the size function among its program's own exports).
set(DRAVIX_TOOL_EXPORTS ZIPDataSize CACHE INTERNAL "")

# Makes an executable export the names of the dynamic symbol list (or only the NAMES given); each is
# linked in even when nothing in the executable calls it.
function(dravix_export_program_symbols target)
  cmake_parse_arguments(E "" "" "NAMES" ${ARGN})
  if(E_NAMES)
    set(names ${E_NAMES})
  else()
    file(READ ${DRAVIX_PROGRAM_EXPORTS} text)
    string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" names "${text}")
  endif()
  foreach(n ${names})
    target_link_options(${target} PRIVATE "-Wl,--undefined=${n}")
  endforeach()
  target_link_options(${target} PRIVATE "-Wl,--dynamic-list=${DRAVIX_PROGRAM_EXPORTS}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${DRAVIX_PROGRAM_EXPORTS})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${DRAVIX_PROGRAM_EXPORTS})
endfunction()

# Puts a target into the program's folder (DRAVIX_OUTPUT_DIR), where it finds the program's other files
# beside itself. Built and installed alike with the run-time path $ORIGIN: the build's own would be padded
# with empty entries for the install to rewrite, and the loader reads an empty entry as the current folder.
# NO_RUNPATH: a target that needs no library of the program's gets no run-time path at all.
function(dravix_program_folder target)
  cmake_parse_arguments(P "NO_RUNPATH" "" "" ${ARGN})
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${DRAVIX_OUTPUT_DIR} LIBRARY_OUTPUT_DIRECTORY ${DRAVIX_OUTPUT_DIR}
    BUILD_WITH_INSTALL_RPATH ON)
  if(NOT P_NO_RUNPATH)
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  endif()
endfunction()

# Links a target to the engine layers (window code included) plus the compiled-in resources; an
# executable also exports the engine's C functions.
function(dravix_link_engine target)
  target_link_libraries(${target} PRIVATE ${DRAVIX_ENGINE_LAYERS} dravix_resources)
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "EXECUTABLE")
    dravix_export_program_symbols(${target})
  endif()
endfunction()

# Puts the program's version block (layout: lib/variants/VersionBlock.h) into a target's ELF section
# ".vyrtal.version". The numbers and texts come from the project unless given:
#   dravix_version_block(target [VERSION a.b.c.d] [FILE_DESCRIPTION text] [CODEPAGE n] [LANGUAGE n]
#                        [NO_PRODUCT_VERSION_TEXT])
# NO_PRODUCT_VERSION_TEXT leaves the "ProductVersion" text empty (readers then show the fixed numbers).
function(dravix_version_block target)
  cmake_parse_arguments(V "NO_PRODUCT_VERSION_TEXT" "VERSION;FILE_DESCRIPTION;CODEPAGE;LANGUAGE" "" ${ARGN})
  if(NOT V_VERSION)
    set(V_VERSION ${PROJECT_VERSION})
  endif()
  if(NOT V_CODEPAGE)
    set(V_CODEPAGE 1250)
  endif()
  if(NOT V_LANGUAGE)
    set(V_LANGUAGE 1045)
  endif()
  if(NOT V_FILE_DESCRIPTION)
    set(V_FILE_DESCRIPTION "${PROJECT_DESCRIPTION}")
  endif()
  string(REPLACE "." ";" parts "${V_VERSION}")
  list(LENGTH parts n)
  while(n LESS 4)
    list(APPEND parts 0)
    math(EXPR n "${n} + 1")
  endwhile()
  list(GET parts 0 p0)
  list(GET parts 1 p1)
  list(GET parts 2 p2)
  list(GET parts 3 p3)
  set(four "${p0}.${p1}.${p2}.${p3}")
  math(EXPR VB_FILE_MS "(${p0} << 16) | ${p1}")
  math(EXPR VB_FILE_LS "(${p2} << 16) | ${p3}")
  set(VB_PRODUCT_MS ${VB_FILE_MS})
  set(VB_PRODUCT_LS ${VB_FILE_LS})
  set(VB_CODEPAGE ${V_CODEPAGE})
  set(VB_LANGUAGE ${V_LANGUAGE})
  set(VB_TARGET ${target})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(VB_FILETYPE 1)
  else()
    set(VB_FILETYPE 2)
  endif()
  get_target_property(out ${target} OUTPUT_NAME)
  if(NOT out)
    set(out ${target})
  endif()
  set(product_text "${four}")
  if(V_NO_PRODUCT_VERSION_TEXT)
    set(product_text "")
  endif()
  set(pairs
    "Comments" "Składanie deklaracji podatkowych w systemie e-Deklaracje"
    "CompanyName" "VYRTAL"
    "FileDescription" "${V_FILE_DESCRIPTION}"
    "FileVersion" "${four}"
    "InternalName" "${out}"
    "LegalCopyright" "VYRTAL"
    "OriginalFilename" "$<TARGET_FILE_NAME:${target}>"
    "ProductName" "Dravix"
    "ProductVersion" "${product_text}")
  set(VB_STRINGS "")
  foreach(item IN LISTS pairs)
    string(REPLACE "\\" "\\\\" item "${item}")
    string(REPLACE "\"" "\\\"" item "${item}")
    string(APPEND VB_STRINGS " \"${item}\" \"\\0\"")
  endforeach()
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_block.c)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/VersionBlock.c.in ${generated}.in @ONLY)
  file(GENERATE OUTPUT ${generated} INPUT ${generated}.in)
  target_sources(${target} PRIVATE ${generated})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

# Links a command-line tool to the engine layers without their window code, plus the compiled-in
# resources: it loads no Qt Gui, Widgets, PrintSupport or WebEngine, and exports the engine's functions
# that live outside the window code. Only the shared libraries that the tool's own code uses are loaded
# (--as-needed): every library loaded costs each start its loading and relocation. Its allocator is
# bounded as every tool's (tools/CMakeLists.txt).
#   dravix_link_tool(target [BELOW_SENDING])
# BELOW_SENDING: a tool that generates no declaration links the layers below the sending engine only and
# exports nothing (the exported functions are the sending engine's, with what they load).
function(dravix_link_tool target)
  cmake_parse_arguments(T "BELOW_SENDING" "" "" ${ARGN})
  if(T_BELOW_SENDING)
    target_link_libraries(${target} PRIVATE dravix_tool_allocator declaration lib platform dravix_resources)
  else()
    target_link_libraries(${target} PRIVATE dravix_tool_allocator sending declaration lib platform dravix_resources)
    dravix_export_program_symbols(${target} NAMES ${DRAVIX_TOOL_EXPORTS})
  endif()
  target_link_options(${target} PRIVATE "-Wl,--as-needed")
endfunction()
