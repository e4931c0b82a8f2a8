# The install tree has the layout of the build tree (cmake/velmor.cmake
# names the directories), so that the driver finds its parts from its own
# location in either: `cmake --install build --prefix DIR`.
#
# Programs go to bin/; the stand-ins for the compilers proper and the link
# collector only to the machine libexec directory (they are the driver's
# parts, not commands); the assembler and the linkers are also linked from
# the tool directory, where the driver's exec path looks for them, and so
# are the archive tools that the halc-tuk/-ixle/-quib wrappers look for there
# and the object copier that moves split debugging information.
set(velmor_stand_ins frent frentix frentoro oroq)
set(velmor_tool_programs kesh jex jex.vantor tuk ixle quib mirel)

get_property(velmor_programs GLOBAL PROPERTY VELMOR_PROGRAMS)
foreach(p IN LISTS velmor_programs)
  if(p IN_LIST velmor_stand_ins)
    install(TARGETS ${p} DESTINATION ${VELMOR_LIBEXEC_DIR})
  else()
    install(TARGETS ${p} DESTINATION bin)
  endif()
  if(p IN_LIST velmor_tool_programs)
    set(tool_dir ${CMAKE_BINARY_DIR}/${VELMOR_TOOL_BIN_DIR})
    file(MAKE_DIRECTORY ${tool_dir})
    file(CREATE_LINK ../../bin/${p} ${tool_dir}/${p} SYMBOLIC)
    install(CODE "
      set(dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VELMOR_TOOL_BIN_DIR}\")
      file(MAKE_DIRECTORY \"\${dir}\")
      message(STATUS \"Installing: \${dir}/${p} -> ../../bin/${p}\")
      file(CREATE_LINK ../../bin/${p} \"\${dir}/${p}\" SYMBOLIC)")
  endif()
endforeach()

if(TARGET marrow)
  install(TARGETS marrow LIBRARY DESTINATION ${VELMOR_LIBEXEC_DIR})
endif()
# Whatever the run-time library's build put there: start and end files,
# archives, the shared library's script, the Fortran library's specs.
install(DIRECTORY ${CMAKE_BINARY_DIR}/${VELMOR_RUNTIME_DIR}/ DESTINATION ${VELMOR_RUNTIME_DIR}
        USE_SOURCE_PERMISSIONS)
