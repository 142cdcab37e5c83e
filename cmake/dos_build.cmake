# The DOS tree (preset dos): ZELKOV.COM from the core and src/platform/dos,
# the stderr helper for the DOSBox tests, and the boot floppy image.
set(DOS_LINKER_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/dos.ld)
set(CMAKE_CXX_LINK_EXECUTABLE
    "ld -m elf_i386 -T ${DOS_LINKER_SCRIPT} --gc-sections --no-warn-rwx-segments <LINK_FLAGS> <OBJECTS> <LINK_LIBRARIES> -o <TARGET>")
add_compile_options(-Wall -Wextra -Werror=return-type)
# Arguments and small records (an LHP) in registers, and no frame pointer:
# every call in the per-byte loops costs fewer stack stores.
add_compile_options(-mregparm=3 -freg-struct-return -fomit-frame-pointer)
# Ports, peek and poke inline at their call sites (zelkov/hot_primitives.h).
include_directories(${PROJECT_SOURCE_DIR}/src/platform/dos/include)

include(${PROJECT_SOURCE_DIR}/cmake/core.cmake)
zelkov_core_library(zelkov_core OBJECT dos)

file(GLOB DOS_PLATFORM_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/dos/*.cpp)
add_library(zelkov_dos STATIC ${DOS_PLATFORM_SOURCES})
target_include_directories(zelkov_dos PUBLIC ${PROJECT_SOURCE_DIR}/include)

# A .COM from an ELF link: the flat image, its map beside it, and its sizes.
function(zelkov_dos_com target com)
  string(REGEX REPLACE "\\.COM$" ".MAP" map ${com})
  set_target_properties(${target} PROPERTIES LINK_DEPENDS ${DOS_LINKER_SCRIPT} SUFFIX .elf
                                             LINK_FLAGS -Map=${CMAKE_BINARY_DIR}/${map})
  target_link_libraries(${target} PRIVATE zelkov_dos)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND objcopy -O binary $<TARGET_FILE:${target}> ${CMAKE_BINARY_DIR}/${com}
    COMMAND ${PROJECT_SOURCE_DIR}/cmake/dos_size.sh $<TARGET_FILE:${target}> ${com}
    VERBATIM)
endfunction()

add_executable(zelkov_com $<TARGET_OBJECTS:zelkov_core>)
# The per-byte programming, copy and command paths built for speed; the rest
# stays -Os to fit the segment.
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/flash/bflash.cpp ${PROJECT_SOURCE_DIR}/src/flash/iflash.cpp
  ${PROJECT_SOURCE_DIR}/src/machine/huge.cpp ${PROJECT_SOURCE_DIR}/src/machine/identify.cpp
  ${PROJECT_SOURCE_DIR}/src/machine/write_enable.cpp
  PROPERTIES COMPILE_OPTIONS -O3)
zelkov_dos_com(zelkov_com ZELKOV.COM)

add_subdirectory(tests/dos)

configure_file(${PROJECT_SOURCE_DIR}/src/platform/dos/floppy/README.TXT ${CMAKE_BINARY_DIR}/README.TXT
               @ONLY)
set(FLOPPY_README ${CMAKE_BINARY_DIR}/README.TXT)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/zelkov.img
  COMMAND ${PROJECT_SOURCE_DIR}/cmake/floppy_image.sh ${CMAKE_BINARY_DIR}/zelkov.img
          ${CMAKE_BINARY_DIR}/ZELKOV.COM ${FLOPPY_README}
  DEPENDS zelkov_com ${FLOPPY_README} ${PROJECT_SOURCE_DIR}/cmake/floppy_image.sh
  VERBATIM)
add_custom_target(floppy_image ALL DEPENDS ${CMAKE_BINARY_DIR}/zelkov.img)
