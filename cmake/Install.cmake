# The install step: `cmake --install build --prefix DIR` lays out a tree that runs as it is.
#   DIR/lib/dravix/   the program, libdravix.so, Urvena.D32 and the command-line tools, side by side (each
#                     finds the others in its own folder; RPATH $ORIGIN)
#   DIR/bin/dravix    a link to the program (the program finds its folder through the link's target)
#   DIR/include/      DravixEngine.h, for programs that load libdravix.so
#   DIR/share/dravix/examples/   the example input file and its form definition, for a first run
set(DRAVIX_INSTALL_DIR lib/dravix)

get_property(dravix_tools GLOBAL PROPERTY DRAVIX_TOOLS)
set(dravix_installed_targets dravix dravix_engine urvena urvena-query ${dravix_tools})
install(TARGETS ${dravix_installed_targets}
        RUNTIME DESTINATION ${DRAVIX_INSTALL_DIR}
        LIBRARY DESTINATION ${DRAVIX_INSTALL_DIR})
# The install copies and builds nothing: `cmake --build build --target installable` builds what it copies
# (tools/run.sh does).
add_custom_target(installable)
add_dependencies(installable ${dravix_installed_targets})
install(FILES ${PROJECT_SOURCE_DIR}/sending/exports/DravixEngine.h DESTINATION include)
install(FILES ${PROJECT_SOURCE_DIR}/examples/przyklad.txt DESTINATION share/dravix/examples)
# examples/PCC-3.DIGX is a link into resources/: the file itself goes into the tree.
install(FILES ${PROJECT_SOURCE_DIR}/resources/raw/PCC-3_DIGX DESTINATION share/dravix/examples RENAME PCC-3.DIGX)
install(CODE "
  set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(MAKE_DIRECTORY \"\${bin}\")
  file(CREATE_LINK \"../${DRAVIX_INSTALL_DIR}/dravix\" \"\${bin}/dravix\" SYMBOLIC)
  message(STATUS \"Installing: \${bin}/dravix -> ../${DRAVIX_INSTALL_DIR}/dravix\")
")
