# What `cmake --install` puts under the prefix: the library, its header, the host, the packages
# that find them, the Python package, the manuals, the bash completion, the file-type
# descriptions, the licence and the news. Every path is relative to the prefix.
include(CMakePackageConfigHelpers)

install(TARGETS ztk08f EXPORT ztk08fTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The whole folder, so that a header added beside ztkf.h is installed with it.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ztk08f DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(ZTK_INSTALL_STATIC)
  # Built as libztk08f_static.a so that the build tree keeps the two apart; installed under the
  # name that -lztk08f -static finds.
  install(FILES $<TARGET_FILE:ztk08f_static> DESTINATION ${CMAKE_INSTALL_LIBDIR} RENAME libztk08f.a)
endif()
install(TARGETS ztkf RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# find_package(ztk08f): the imported target ztk08f::ztk08f, and a version file that accepts any
# 1.x for a request of 1.y.
set(ZTK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ztk08f)
install(EXPORT ztk08fTargets NAMESPACE ztk08f:: DESTINATION ${ZTK_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ztk08fConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/ztk08fConfig.cmake INSTALL_DESTINATION ${ZTK_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ztk08fConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ztk08fConfig.cmake ${PROJECT_BINARY_DIR}/ztk08fConfigVersion.cmake
        DESTINATION ${ZTK_CMAKE_DIR})

# pkg-config: the prefix is found from the .pc file's own place, so a moved tree still works.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(ZTK_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH ZTK_PC_UP "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  string(REGEX REPLACE "/$" "" ZTK_PC_UP "${ZTK_PC_UP}")
  set(ZTK_PC_PREFIX "\${pcfiledir}/${ZTK_PC_UP}")
endif()
cmake_path(APPEND ZTK_PC_LIBDIR "\${prefix}" "${CMAKE_INSTALL_LIBDIR}")
cmake_path(APPEND ZTK_PC_INCLUDEDIR "\${prefix}" "${CMAKE_INSTALL_INCLUDEDIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/ztk08f.pc.in ${PROJECT_BINARY_DIR}/ztk08f.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ztk08f.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The Python package, pure Python over ctypes: in the interpreter's site directory under the
# prefix, with a _config.py that tells it where the library lies from there, so that an installed
# tree needs no environment variable, wherever it is moved.
if(ZTK_INSTALL_PYTHON AND Python3_Interpreter_FOUND)
  if(NOT ZTK_INSTALL_PYTHONDIR)
    execute_process(COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/python_site_dir.py ${CMAKE_INSTALL_PREFIX}
                    OUTPUT_VARIABLE ZTK_SITE_DIR OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE ZTK_SITE_RESULT)
    if(NOT ZTK_SITE_RESULT EQUAL 0)
      message(FATAL_ERROR "cannot ask ${Python3_EXECUTABLE} for its site directory; set ZTK_INSTALL_PYTHONDIR")
    endif()
    set(ZTK_INSTALL_PYTHONDIR "${ZTK_SITE_DIR}" CACHE STRING
        "Where the Python package goes, relative to the prefix (found from ${Python3_EXECUTABLE})")
  endif()
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/ztk08f DESTINATION ${ZTK_INSTALL_PYTHONDIR}
          PATTERN __pycache__ EXCLUDE)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${ZTK_INSTALL_PYTHONDIR}")
    # An absolute folder stays where it is when the tree moves: the library's full path, then.
    cmake_path(APPEND ZTK_PYTHON_LIBRARY "${CMAKE_INSTALL_PREFIX}" "${CMAKE_INSTALL_LIBDIR}" "libztk08f.so.1")
  else()
    file(RELATIVE_PATH ZTK_PYTHON_LIBRARY "/prefix/${ZTK_INSTALL_PYTHONDIR}/ztk08f"
         "/prefix/${CMAKE_INSTALL_LIBDIR}/libztk08f.so.1")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/ztk08f_config.py.in ${PROJECT_BINARY_DIR}/python/_config.py @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/python/_config.py DESTINATION ${ZTK_INSTALL_PYTHONDIR}/ztk08f)
endif()

# The manuals, written by hand in man(7).
install(FILES ${PROJECT_SOURCE_DIR}/man/ztkf.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/man/ztk08f.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)

# Loaded on demand by bash-completion when ztkf is first completed.
install(FILES ${PROJECT_SOURCE_DIR}/tools/completion/ztkf
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The three families for desktops (shared MIME-info: update-mime-database $datadir/mime takes it
# in; packages do that through their triggers) and for file(1): file -m $datadir/ztk08f/magic.
install(FILES ${PROJECT_SOURCE_DIR}/share/mime/packages/ztk08f.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${PROJECT_SOURCE_DIR}/share/magic/ztk08f DESTINATION ${CMAKE_INSTALL_DATADIR}/ztk08f RENAME magic)
# Signatures for the archives' identification tools, DROID and siegfried.
install(FILES ${PROJECT_SOURCE_DIR}/share/ztk08f/droid-signatures.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/ztk08f)

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/NEWS DESTINATION ${CMAKE_INSTALL_DOCDIR})
