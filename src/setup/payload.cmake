# The payload container reader. The engine links ft_payload; a program that calls the argument-less
# payload::read_entries() must also embed a container: ft_embed(<target> ft_payload_data <file>),
# with the file made by ft_payload_container (tools/payload_pack/payload_pack.cmake).
include_guard(GLOBAL)
find_package(ZLIB REQUIRED GLOBAL)

ft_library(ft_payload SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/payload.cpp ${CMAKE_CURRENT_LIST_DIR}/payload_builtin.cpp
  LIBS ft_plat)
target_link_libraries(ft_payload PRIVATE ZLIB::ZLIB)
# The built-in container's reader stays an object of its own, which only programs that call it
# (and so embed a container) take from the library.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/payload_builtin.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
