# cmake --install and cpack: zelkov-sim, its manual page, and where this
# build made the DOS program, ZELKOV.COM with its floppy image and README.TXT
# in share/zelkov.
include(GNUInstallDirs)
# The manual page's lists are made from --help, so they stay in step with it.
set(man_page ${CMAKE_BINARY_DIR}/zelkov-sim.1)
set(man_template ${PROJECT_SOURCE_DIR}/man/zelkov-sim.1.in)
add_custom_command(OUTPUT ${man_page}
  COMMAND ${PROJECT_SOURCE_DIR}/cmake/man_page.sh $<TARGET_FILE:zelkov-sim> ${man_template}
          ${man_page} ${PROJECT_VERSION}
  DEPENDS zelkov-sim ${man_template} ${PROJECT_SOURCE_DIR}/cmake/man_page.sh
  COMMENT "zelkov-sim.1 from zelkov-sim --help"
  VERBATIM)
add_custom_target(man_page ALL DEPENDS ${man_page})

install(TARGETS zelkov-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET zelkov_com)
  get_filename_component(dos_dir ${ZELKOV_DOS_COM} DIRECTORY)
  install(FILES ${ZELKOV_DOS_COM} ${dos_dir}/README.TXT DESTINATION ${CMAKE_INSTALL_DATADIR}/zelkov)
  # Made only where mtools is installed.
  install(FILES ${dos_dir}/zelkov.img DESTINATION ${CMAKE_INSTALL_DATADIR}/zelkov OPTIONAL)
endif()

set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGE_NAME zelkov)
set(CPACK_PACKAGE_VENDOR zelkov)
set(CPACK_PACKAGE_CONTACT "zelkov developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "BIOS flash utility for 486/Pentium boards, on an emulated PC (zelkov-sim)")
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# libunicorn is opened only by --exe: recommended, not required.
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
  if(TARGET zelkov_x86 AND JEMALLOC_LIBRARY)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libjemalloc2")
  endif()
endif()
if(TARGET zelkov_x86)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ${ZELKOV_UNICORN_PACKAGE})
endif()
include(CPack)
