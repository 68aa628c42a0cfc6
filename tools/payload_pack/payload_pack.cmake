# The payload container build: the payload_pack tool, its library (shared with the tests) and
#   ft_payload_container(OUTPUT <file> INPUTS <files>... [NAMES <names>...] [EMBED <target>] [STRIP_DEBUG])
# which writes <file> (relative paths are in the current binary folder) from the inputs in the
# order given, each named by NAMES (same count) or by its own file name. EMBED links the container
# into <target>'s read-only data as `ft_payload_data` (ft_embed), which payload::read_entries()
# reads, and makes the target depend on it, so it is rebuilt when an input or the tool changes.
# The target must be defined in the folder that calls this. STRIP_DEBUG: the inputs named .exe or
# .dll are programs of the build (see below).
# Safe to include from any folder, any number of times.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/../../src/setup/payload.cmake)

ft_library(ft_payload_pack SOURCES ${CMAKE_CURRENT_LIST_DIR}/pack.cpp LIBS ft_payload)
target_include_directories(ft_payload_pack PUBLIC ${PROJECT_SOURCE_DIR}/tools)
target_link_libraries(ft_payload_pack PRIVATE ZLIB::ZLIB)

add_executable(payload_pack ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(payload_pack PRIVATE ft_payload_pack ft_payload)
ft_warnings(payload_pack)

function(ft_payload_container)
  cmake_parse_arguments(A "STRIP_DEBUG" "OUTPUT;EMBED" "INPUTS;NAMES" ${ARGN})
  if(NOT A_OUTPUT OR NOT A_INPUTS)
    message(FATAL_ERROR "ft_payload_container: OUTPUT and INPUTS are required")
  endif()
  list(LENGTH A_INPUTS n_inputs)
  if(A_NAMES)
    list(LENGTH A_NAMES n_names)
    if(NOT n_names EQUAL n_inputs)
      message(FATAL_ERROR "ft_payload_container: NAMES must name each of the ${n_inputs} INPUTS")
    endif()
  endif()
  get_filename_component(out ${A_OUTPUT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  set(args --output ${out})
  set(deps)
  set(i 0)
  foreach(input ${A_INPUTS})
    get_filename_component(path ${input} ABSOLUTE)
    if(A_NAMES)
      list(GET A_NAMES ${i} name)
    else()
      get_filename_component(name ${input} NAME)
    endif()
    # The sanitizer build packs its programs without their line tables: they are most of what
    # every install of its tests inflates and writes (about 40% of each program). The copies packed
    # keep their symbol table, so a report from an installed program still names its functions,
    # and the build's own copy, the same code with its line tables, gives the lines
    # (llvm-symbolizer --obj=<build copy> <offset in the report>).
    if(FT_SANITIZE AND A_STRIP_DEBUG AND name MATCHES "\\.(exe|dll)$")
      get_filename_component(container ${out} NAME_WE)
      set(stripped ${CMAKE_CURRENT_BINARY_DIR}/${container}-stripped/${name})
      add_custom_command(OUTPUT ${stripped}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/${container}-stripped
        COMMAND ${CMAKE_OBJCOPY} --strip-debug ${path} ${stripped}
        DEPENDS ${path}
        COMMENT "Stripping the line tables of ${name} for the payload"
        VERBATIM)
      set(path ${stripped})
    endif()
    list(APPEND args --entry ${name} ${path})
    list(APPEND deps ${path})
    math(EXPR i "${i} + 1")
  endforeach()
  add_custom_command(OUTPUT ${out}
    COMMAND payload_pack ${args}
    DEPENDS payload_pack ${deps}
    COMMENT "Packing the payload container ${A_OUTPUT}"
    VERBATIM)
  if(A_EMBED)
    ft_embed(${A_EMBED} ft_payload_data ${out})
    # Listing the container as a source ties its custom command to the target.
    target_sources(${A_EMBED} PRIVATE ${out})
  endif()
endfunction()
