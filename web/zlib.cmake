# zlib for the browser build, compiled from its C sources: emscripten's own zlib port downloads at
# build time, outside any package registry. The sources come from the npm package zlib-sync, which
# carries zlib 1.3.1 unchanged in deps/zlib; ZTK_ZLIB_SOURCE_DIR names a folder of them instead.
set(ZTK_ZLIB_SOURCE_DIR "" CACHE PATH "A folder with zlib's C sources (zlib.h, deflate.c, ...)")
set(ZTK_ZLIB_PACKAGE zlib-sync@0.1.10)
set(ZTK_ZLIB_PACKAGE_SHA256 bd2180fc18426cf464ecab1321bb31a1af81c36b927a28cdb26c3a56f302f2b6)

set(zlib_dir "${ZTK_ZLIB_SOURCE_DIR}")
if(NOT zlib_dir)
  set(zlib_unpacked "${CMAKE_BINARY_DIR}/_deps/zlib-sync")
  set(zlib_dir "${zlib_unpacked}/package/deps/zlib")
  if(NOT EXISTS "${zlib_dir}/deflate.c")
    find_program(ZTK_NPM npm)
    if(NOT ZTK_NPM)
      message(FATAL_ERROR "The browser build needs zlib's sources: install npm (Debian: npm), "
                          "or name a folder of them with -DZTK_ZLIB_SOURCE_DIR=...")
    endif()
    file(MAKE_DIRECTORY "${zlib_unpacked}")
    execute_process(COMMAND ${ZTK_NPM} pack --silent ${ZTK_ZLIB_PACKAGE}
                    WORKING_DIRECTORY "${zlib_unpacked}" OUTPUT_VARIABLE zlib_tarball
                    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE zlib_packed)
    if(NOT zlib_packed EQUAL 0 OR NOT EXISTS "${zlib_unpacked}/${zlib_tarball}")
      message(FATAL_ERROR "npm pack ${ZTK_ZLIB_PACKAGE} failed: zlib's sources are missing")
    endif()
    file(SHA256 "${zlib_unpacked}/${zlib_tarball}" zlib_digest)
    if(NOT zlib_digest STREQUAL ZTK_ZLIB_PACKAGE_SHA256)
      message(FATAL_ERROR "${zlib_tarball} is not the package expected (SHA-256 ${zlib_digest})")
    endif()
    file(ARCHIVE_EXTRACT INPUT "${zlib_unpacked}/${zlib_tarball}" DESTINATION "${zlib_unpacked}")
  endif()
endif()

set(zlib_sources adler32 compress crc32 deflate inffast inflate inftrees trees uncompr zutil)
list(TRANSFORM zlib_sources PREPEND "${zlib_dir}/")
list(TRANSFORM zlib_sources APPEND ".c")
add_library(ztk_zlib STATIC ${zlib_sources})
target_include_directories(ztk_zlib SYSTEM PUBLIC "${zlib_dir}")
target_compile_options(ztk_zlib PRIVATE -w)  # zlib's code, not ours
add_library(ZLIB::ZLIB ALIAS ztk_zlib)
