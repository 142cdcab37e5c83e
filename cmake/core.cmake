# The core: the one list of its sources, which every build compiles, and the
# library it is compiled into.
set(ZELKOV_CORE_SOURCES)
foreach(layer IN ITEMS driver machine flash banner base)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${layer}/*.cpp)
  list(APPEND ZELKOV_CORE_SOURCES ${sources})
endforeach()

# The core as library NAME of TYPE (STATIC or OBJECT) for PLATFORM (dos or
# hosted), its headers public, the platform's own (zelkov/hot_primitives.h)
# among them.  Where a launcher owns the process entry (RENAME_MAIN), the
# system's main is renamed zelkov_main.
function(zelkov_core_library name type platform)
  cmake_parse_arguments(PARSE_ARGV 3 arg "RENAME_MAIN" "" "")
  add_library(${name} ${type} ${ZELKOV_CORE_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/include
                                            ${PROJECT_SOURCE_DIR}/src/platform/${platform}/include)
  if(arg_RENAME_MAIN)
    set_source_files_properties(${PROJECT_SOURCE_DIR}/src/driver/main.cpp TARGET_DIRECTORY ${name}
                                PROPERTIES COMPILE_DEFINITIONS main=zelkov_main)
  endif()
endfunction()
