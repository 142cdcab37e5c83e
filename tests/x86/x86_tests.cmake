# The x86 CPU's tests run small .COM programs assembled here from
# programs/*.s.  Without libunicorn or GNU as they are skipped, and say why.
find_program(X86_AS NAMES as)
find_program(X86_LD NAMES ld)
set(x86_missing "")
if(NOT TARGET zelkov_x86)
  set(x86_missing "libunicorn (Debian: libunicorn-dev) was not found")
elseif(NOT X86_AS OR NOT X86_LD)
  set(x86_missing "GNU as and ld (Debian: binutils) were not found")
endif()

if(x86_missing)
  add_test(NAME x86_tests_skipped
           COMMAND sh -c "echo 'x86 CPU tests skipped: ${x86_missing}'; exit 77")
  set_tests_properties(x86_tests_skipped PROPERTIES SKIP_RETURN_CODE 77)
  return()
endif()

set(x86_program_dir ${CMAKE_CURRENT_BINARY_DIR}/x86_programs)
file(GLOB x86_programs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/x86/programs/*.s)
set(x86_outputs)
foreach(source IN LISTS x86_programs)
  get_filename_component(name ${source} NAME_WE)
  set(com ${x86_program_dir}/${name}.com)
  add_custom_command(
    OUTPUT ${com}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${x86_program_dir}
    COMMAND ${X86_AS} --32 -I ${CMAKE_CURRENT_SOURCE_DIR}/x86/programs -o ${com}.o ${source}
    COMMAND ${X86_LD} -m elf_i386 --oformat binary -Ttext 0x100 -e 0x100 -o ${com} ${com}.o
    DEPENDS ${source} ${CMAKE_CURRENT_SOURCE_DIR}/x86/programs/dos.inc
    VERBATIM)
  list(APPEND x86_outputs ${com})
endforeach()
add_custom_target(x86_programs DEPENDS ${x86_outputs})

zelkov_test_suite(x86_tests x86 zelkov_x86)
add_dependencies(x86_tests x86_programs)
target_compile_definitions(x86_tests PRIVATE X86_PROGRAM_DIR="${x86_program_dir}")

zelkov_test_suite(x86_library_tests x86/library zelkov_x86)
target_link_options(x86_library_tests PRIVATE -Wl,--wrap=dlopen -Wl,--wrap=dlerror)
