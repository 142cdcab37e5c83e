# The emulated PC's x86 CPU (zelkov-sim --exe) needs libunicorn.  Without it
# zelkov-sim still builds, --exe says why it cannot run, and the tests that
# need the CPU are not built.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(UNICORN QUIET unicorn)
endif()

if(UNICORN_FOUND)
  # What a binary with the x86 CPU links: libunicorn's headers and the means
  # to open the library at the first --exe (sim/x86/unicorn_library.cpp), and
  # jemalloc where it is there.  Unicorn 2.0.1 allocates and frees a small
  # tree at every guest store to RAM; jemalloc's malloc takes those in about
  # half the time of glibc's.  Linked even though no symbol of its own is
  # asked for: its malloc is the point, and it must be the process's from the
  # start.  Not under the sanitizers, which bring their own.
  string(REGEX MATCH "^[0-9]+" unicorn_major "${UNICORN_VERSION}")
  set(ZELKOV_UNICORN_PACKAGE libunicorn${unicorn_major})
  add_library(zelkov_unicorn INTERFACE)
  target_include_directories(zelkov_unicorn INTERFACE ${UNICORN_INCLUDE_DIRS})
  target_compile_definitions(zelkov_unicorn INTERFACE
    ZELKOV_UNICORN_SONAME="libunicorn.so.${unicorn_major}"
    ZELKOV_UNICORN_LIBDIR="${UNICORN_LIBDIR}"
    ZELKOV_UNICORN_PACKAGE="${ZELKOV_UNICORN_PACKAGE}")
  target_link_libraries(zelkov_unicorn INTERFACE ${CMAKE_DL_LIBS})
  find_library(JEMALLOC_LIBRARY jemalloc)
  if(JEMALLOC_LIBRARY AND NOT CMAKE_CXX_FLAGS MATCHES "sanitize")
    target_link_libraries(zelkov_unicorn INTERFACE "-Wl,--push-state,--no-as-needed"
                                                   ${JEMALLOC_LIBRARY} "-Wl,--pop-state")
    message(STATUS "x86 CPU for zelkov-sim --exe: malloc from ${JEMALLOC_LIBRARY}")
  endif()
  file(GLOB X86_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/sim/x86/*.cpp)
  add_library(zelkov_x86 STATIC ${X86_SOURCES})
  target_compile_options(zelkov_x86 PRIVATE ${ZELKOV_WARNINGS})
  target_link_libraries(zelkov_x86 PUBLIC zelkov_sim zelkov_unicorn)
  zelkov_fat_lto(zelkov_x86)
  message(STATUS "x86 CPU for zelkov-sim --exe: libunicorn ${UNICORN_VERSION}, "
                 "opened at the first --exe")
else()
  message(STATUS "x86 CPU for zelkov-sim --exe: libunicorn not found; --exe is unavailable")
endif()
