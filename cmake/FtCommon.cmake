# Shared compiler settings and helpers for every target of the project.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

set(FT_WARNINGS -Wall -Wextra -Wpedantic -Wno-gnu-statement-expression
    -Wno-gnu-statement-expression-from-macro-expansion -Wno-unknown-warning-option)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(FT_WARNINGS -Wall -Wextra)
endif()
if(FT_WERROR)
  list(APPEND FT_WARNINGS -Werror)
endif()

# A program records only the shared libraries it calls: each one recorded is loaded, mapped and
# relocated at every start, and the simulated machine's programs start many times a run.
add_link_options(-Wl,--as-needed)

# Each function and object in a section of its own, and the linker drops those that nothing
# reaches: the programs link the project's static libraries a unit of several files at a time, so
# without this every program carried the whole of each unit it touches. The setup program carries
# the product's programs, and an install inflates and writes every byte of them.
add_compile_options(-ffunction-sections -fdata-sections)
add_link_options(-Wl,--gc-sections)

if(FT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # The fake stacks that find a use of a stack variable after its function returned are off unless
  # ASAN_OPTIONS asks for them, which no run of ours does; without their code in every function the
  # build compiles faster and its programs are smaller.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(-fsanitize-address-use-after-return=never)
  endif()
endif()

# The libFuzzer targets share the sanitizer build with the test suite. Only the readers they drive
# (tests/fuzz/coverage.txt) get libFuzzer's coverage hooks; the suite runs everything else plain.
if(FT_FUZZ)
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-fsanitize=fuzzer-no-link;-fsanitize-coverage-allowlist=${PROJECT_SOURCE_DIR}/tests/fuzz/coverage.txt>")
endif()

# ft_warnings(target): the project's warning set on one target.
function(ft_warnings target)
  target_compile_options(${target} PRIVATE ${FT_WARNINGS})
endfunction()

# Precompiled headers (clang). Much of a clang compile of this project is spent reading the same
# standard library and JSON headers (and GoogleTest in the tests) over and over, so each kind of
# target shares one precompiled set, made once per build by a small target of its own with the same
# flags: ft_pch_code for the libraries, the benchmarks and the programs (the build type's
# optimisation; the tools and the test helpers too, whose units spent a third of their time reading
# JSON and the standard library), ft_pch_test and its kit and setup kinds for the test programs
# (-O0). The code's set holds only headers of other projects, which never change within a build;
# a file still includes what it uses, so it builds the same without them (the g++ build checks).
# g++ 12 builds without: its precompiled set is several times larger and costs as much to load as
# it saves (measured on a test unit), and read from it the standard library's headers lose their
# standing as system headers, so that its known false -Warray-bounds alarms at -O2 become errors.
set(FT_PCH_HEADERS <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib>
    <cstring> <filesystem> <functional> <limits> <map> <memory> <mutex> <optional> <set> <span> <string>
    <string_view> <thread> <unordered_map> <utility> <vector> <nlohmann/json.hpp>)
option(FT_PCH "Precompiled headers for the common headers of other projects" ON)

# ft_shipped(target): a program or library that goes out to users (the setup program and the
# files it installs) is linked without its symbol table, as shipped programs are: a fifth smaller,
# and every install inflates and writes all of them. Sanitizer builds keep it, since their reports
# name the functions from it.
function(ft_shipped target)
  if(NOT FT_SANITIZE)
    target_link_options(${target} PRIVATE -s)
  endif()
endfunction()

# ft_pch_target(name [LIBS...]): the target that makes one precompiled set.
function(ft_pch_target name)
  if(NOT EXISTS ${PROJECT_BINARY_DIR}/ft_pch_anchor.cpp)
    file(WRITE ${PROJECT_BINARY_DIR}/ft_pch_anchor.cpp "// Makes the precompiled headers; has no code.\n")
  endif()
  add_library(${name} OBJECT ${PROJECT_BINARY_DIR}/ft_pch_anchor.cpp)
  target_link_libraries(${name} PRIVATE Threads::Threads ${ARGN})
  ft_warnings(${name})
  target_compile_options(${name} PRIVATE -pthread)
  target_precompile_headers(${name} PRIVATE ${FT_PCH_HEADERS})
endfunction()

# The tests' sets also hold the project's own heavy headers: a test unit is compiled without
# optimisation, so most of its time went to reading them (two fifths of a setup window test, a fifth
# of a kit test, measured with -ftime-trace). Every test reads the layer's; the kit's tests
# (test_ui) the kit's too, and the setup program's tests (test_setup) the setup window's as well.
# They change within a build, which rebuilds the set and then its tests, as an edit of them did
# anyway. None of them includes X11's headers, whose macros would rename names in every test.
set(FT_PCH_TEST_HEADERS <gtest/gtest.h> <gmock/gmock.h> <plat/result.h> <plat/fs.h> <plat/machine.h>
    <plat/window.h> <plat/display.h> <plat/registry.h> <plat/screen.h> <plat/process.h> <plat/security.h>)
set(FT_PCH_TEST_UI_HEADERS <core/i18n/message.h> <core/ui/ds/layout.h> <core/ui/ds/element_spec.h>
    <core/ui/ds/registry.h> <core/ui/ds/elements/inputs.h> <core/ui/ds/host.h> <core/ui/ds/frame_chrome.h>)
set(FT_PCH_TEST_SETUP_HEADERS <setup/wizard/host.h>)

# ft_pch_test_set(name HEADERS LIBS...): one of the tests' precompiled sets.
function(ft_pch_test_set name headers)
  ft_pch_target(${name} GTest::gtest GTest::gmock ft_plat_testing ${ARGN})
  target_compile_options(${name} PRIVATE -O0)
  target_precompile_headers(${name} PRIVATE ${headers})
endfunction()

# ft_use_pch(target KIND): `target` reuses the precompiled set of KIND (code, fuzz, test, test_ui
# or test_setup).
function(ft_use_pch target kind)
  if(NOT FT_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  if(NOT TARGET ft_pch_${kind})
    if(kind STREQUAL "test")
      ft_pch_test_set(ft_pch_test "${FT_PCH_TEST_HEADERS}")
    elseif(kind STREQUAL "test_ui")
      ft_pch_test_set(ft_pch_test_ui "${FT_PCH_TEST_HEADERS};${FT_PCH_TEST_UI_HEADERS}" ft_host)
    elseif(kind STREQUAL "test_setup")
      ft_pch_test_set(ft_pch_test_setup
        "${FT_PCH_TEST_HEADERS};${FT_PCH_TEST_UI_HEADERS};${FT_PCH_TEST_SETUP_HEADERS}" ft_setup)
    elseif(kind STREQUAL "fuzz")
      ft_pch_target(ft_pch_fuzz)
      target_compile_options(ft_pch_fuzz PRIVATE -fsanitize=fuzzer)
    else()
      ft_pch_target(ft_pch_code)
    endif()
  endif()
  # -pthread, which librsvg's flags bring to every user of the layer, on all of them alike.
  target_compile_options(${target} PRIVATE -pthread)
  target_link_libraries(${target} PRIVATE Threads::Threads)
  target_precompile_headers(${target} REUSE_FROM ft_pch_${kind})
endfunction()

# ft_library(name SOURCES... [LIBS ...]): a static library whose headers are included from src/.
function(ft_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_LIBS})
  ft_warnings(${name})
  ft_use_pch(${name} code)
endfunction()

# ft_test(name SOURCES... [LIBS ...] [LABELS ...]): a GoogleTest executable registered with CTest.
# Test sources are compiled up to sixteen to a unit and without optimisation: most of a test
# file's compile time is GoogleTest's templates and the optimiser working on test bodies, which are
# never the hot path (the code under test keeps its build type's optimisation). So names at a test
# file's top level must differ between the files of one test program, as if they were one file.
# RESOURCE_LOCK names something the program's tests must have alone (such as the one X server of a
# test run), so ctest never runs two of them at once.
function(ft_test name)
  cmake_parse_arguments(A "" "RESOURCE_LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  ft_warnings(${name})
  target_compile_options(${name} PRIVATE -O0)
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  # The set with the headers the program's libraries bring (the setup program's, the kit's or only
  # the layer's).
  set(pch test)
  if("ft_setup" IN_LIST A_LIBS AND TARGET ft_setup)
    set(pch test_setup)
  elseif(TARGET ft_host)
    foreach(lib ft_host ft_uia ft_registry ft_elements ft_paint)
      if(lib IN_LIST A_LIBS)
        set(pch test_ui)
      endif()
    endforeach()
  endif()
  if(NOT TARGET ft_plat_testing)
    set(pch)
  endif()
  if(pch)
    ft_use_pch(${name} ${pch})
  endif()
  set(lock)
  if(A_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${A_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${A_LABELS}" TIMEOUT 300 ${lock}
                       ENVIRONMENT "FT_SOURCE_DIR=${PROJECT_SOURCE_DIR};FT_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()

# ft_bench(name SOURCES... [LIBS ...]): a Google Benchmark executable.
function(ft_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark benchmark::benchmark_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/bench)
  ft_warnings(${name})
  ft_use_pch(${name} code)
endfunction()

# ft_fuzz(name SOURCES... [LIBS ...]): a libFuzzer target, built only with FT_FUZZ under clang.
function(ft_fuzz name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT FT_FUZZ)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  ft_warnings(${name})
  ft_use_pch(${name} fuzz)
endfunction()

# ft_add_subdirs(dir...): adds each listed folder that exists and has a CMakeLists.txt, so areas
# can grow independently.
# FT_ONLY (a list of folder names, e.g. "plat;skpath") limits the build to those areas while
# working on one of them.
set(FT_ONLY "" CACHE STRING "Build only the areas whose folder names are listed")
function(ft_add_subdirs)
  foreach(d ${ARGN})
    get_filename_component(leaf ${d} NAME)
    if(FT_ONLY AND NOT leaf IN_LIST FT_ONLY)
      continue()
    endif()
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/CMakeLists.txt)
      add_subdirectory(${d})
    endif()
  endforeach()
endfunction()

# ft_embed(target SYMBOL file): links the bytes of `file` into `target`'s read-only data as
# `extern "C" const unsigned char SYMBOL[]` with `extern "C" const unsigned long long SYMBOL_size`.
function(ft_embed target symbol file)
  get_filename_component(abs ${file} ABSOLUTE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.S)
  file(WRITE ${out}.in
"    .section .rodata
    .global ${symbol}
    .global ${symbol}_size
    .balign 16
${symbol}:
    .incbin \"${abs}\"
${symbol}_end:
    .balign 8
${symbol}_size:
    .quad ${symbol}_end - ${symbol}
    .section .note.GNU-stack,\"\",@progbits
")
  configure_file(${out}.in ${out} COPYONLY)
  set_source_files_properties(${out} PROPERTIES OBJECT_DEPENDS ${abs})
  target_sources(${target} PRIVATE ${out})
endfunction()
