# Helpers shared by every folder's CMakeLists.txt.
#
#   velmor_library(NAME SOURCES... [DEPENDS libs...] [INCLUDE dirs...])
#   velmor_program(NAME SOURCES... [DEPENDS libs...])      -> build/bin/NAME
#   velmor_gtest(NAME SOURCES... [DEPENDS libs...] [FILTER pattern] [LABELS l...])
#                                                          -> a CTest test per case
#   velmor_fuzz_target(NAME SOURCES... [DEPENDS libs...] SEEDS dir [SECONDS n])
#   velmor_add_subfolders([EXCEPT dirs...])  -> add_subdirectory of each sub-folder
#
# In a VELMOR_FUZZ build only the fuzz targets are made (with clang,
# -fsanitize=fuzzer,address); in the ordinary build each fuzz target becomes
# a test that builds it in build/fuzz and runs it for a bounded time.

include(CMakeParseArguments)
include(${CMAKE_CURRENT_LIST_DIR}/slow-tests.cmake)

# Adds each sub-folder of the calling folder that has a CMakeLists.txt, in
# name order, except those named after EXCEPT (added by the caller itself).
function(velmor_add_subfolders)
  cmake_parse_arguments(_velmor_sub "" "" "EXCEPT" ${ARGN})
  file(GLOB _velmor_sub_dirs LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _velmor_sub_dirs)
  foreach(_velmor_sub_dir IN LISTS _velmor_sub_dirs)
    if(NOT _velmor_sub_dir IN_LIST _velmor_sub_EXCEPT
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_velmor_sub_dir}/CMakeLists.txt)
      add_subdirectory(${_velmor_sub_dir})
    endif()
  endforeach()
endfunction()

# Where the driver looks for its parts, below the build tree or an install
# prefix alike: the compilers proper, the link collector and the plugin in
# the machine libexec directory, the compiler run-time files in the machine
# library directory, the assembler and the linkers in the tool directory.
set(VELMOR_MACHINE arm-velmor-linux-dorarod)
set(VELMOR_RELEASE 1.0.0)
set(VELMOR_LIBEXEC_DIR libexec/halc/${VELMOR_MACHINE}/${VELMOR_RELEASE})
set(VELMOR_RUNTIME_DIR lib/halc/${VELMOR_MACHINE}/${VELMOR_RELEASE})
set(VELMOR_TOOL_BIN_DIR ${VELMOR_MACHINE}/bin)

# No archiver runs in the build. An internal library's file (libNAME.a
# still) is a list of its objects, `INPUT( a.o b.o ... )`, which lld reads
# as a linker script. Every link gives its libraries between --start-lib
# and --end-lib, so lld takes the listed objects as it takes an archive's
# members: only those that define a symbol the link needs come in.
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_COMMAND> -E echo \"INPUT(\" <OBJECTS> \")\" > <TARGET>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_COMMAND> -E echo \"INPUT(\" <OBJECTS> \")\" >> <TARGET>")
  set(CMAKE_${lang}_ARCHIVE_FINISH "")
  foreach(rule LINK_EXECUTABLE CREATE_SHARED_LIBRARY CREATE_SHARED_MODULE)
    string(REPLACE "<LINK_LIBRARIES>" "-Wl,--start-lib <LINK_LIBRARIES> -Wl,--end-lib"
           CMAKE_${lang}_${rule} "${CMAKE_${lang}_${rule}}")
  endforeach()
endforeach()

if(VELMOR_FUZZ)
  add_compile_options(-fsanitize=address,fuzzer-no-link -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address)
endif()
if(VELMOR_TSAN)
  add_compile_options(-fsanitize=thread -g)
  add_link_options(-fsanitize=thread)
endif()

function(velmor_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPENDS;INCLUDE" ${ARGN})
  set(srcs ${A_UNPARSED_ARGUMENTS} ${A_SOURCES})
  if(srcs)
    add_library(${name} STATIC ${srcs})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  if(A_INCLUDE)
    target_include_directories(${name} ${scope} ${A_INCLUDE})
  endif()
  if(A_DEPENDS)
    target_link_libraries(${name} ${scope} ${A_DEPENDS})
  endif()
endfunction()

function(velmor_program name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPENDS" ${ARGN})
  if(VELMOR_FUZZ)
    return()
  endif()
  add_executable(${name} ${A_UNPARSED_ARGUMENTS} ${A_SOURCES})
  if(A_DEPENDS)
    target_link_libraries(${name} PRIVATE ${A_DEPENDS})
  endif()
  set_property(GLOBAL APPEND PROPERTY VELMOR_PROGRAMS ${name})
endfunction()

# For a program run once per source file (the driver, the stand-ins it
# runs, the assembler): linked statically at a fixed load address, so the
# dynamic loader has nothing to load, resolve or relocate at every start.
# Sanitizer builds keep the dynamic form their runtimes need.
# The linked file is then written anew in large blocks (write-anew.sh says
# why): a start maps its code a few large pieces at a time.
set(VELMOR_WRITE_ANEW ${CMAKE_CURRENT_LIST_DIR}/write-anew.sh)
function(velmor_quick_start name)
  if(TARGET ${name} AND NOT VELMOR_TSAN AND NOT VELMOR_FUZZ)
    target_link_options(${name} PRIVATE -static)
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND sh ${VELMOR_WRITE_ANEW} $<TARGET_FILE:${name}> $<TARGET_FILE:${name}> VERBATIM)
  endif()
endfunction()

set(VELMOR_HAVE_GTEST OFF)
if(NOT VELMOR_FUZZ)
  find_package(GTest QUIET)
  if(GTest_FOUND)
    set(VELMOR_HAVE_GTEST ON)
    include(GoogleTest)
  else()
    message(WARNING "GoogleTest not found: unit tests are not built")
  endif()
endif()

function(velmor_gtest name)
  cmake_parse_arguments(A "" "TIMEOUT;FILTER" "SOURCES;DEPENDS;LABELS" ${ARGN})
  if(NOT VELMOR_HAVE_GTEST)
    return()
  endif()
  add_executable(${name} ${A_UNPARSED_ARGUMENTS} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE velmor_harness GTest::gtest GTest::gtest_main ${A_DEPENDS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  if(NOT A_FILTER)
    set(A_FILTER "*")
  endif()
  set(slow "")
  foreach(entry IN LISTS VELMOR_SLOW_TESTS)
    if(entry MATCHES "^${name}=(.*)$")
      set(slow "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(discovery TEST_PREFIX "${name}." NO_PRETTY_VALUES DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  if(slow)
    # The program's slow cases apart from the others, with the label.
    set(slow_labels ${A_LABELS} slow)
    gtest_discover_tests(${name} ${discovery} TEST_FILTER "${slow}"
      PROPERTIES TIMEOUT ${A_TIMEOUT} LABELS "${slow_labels}")
    set(A_FILTER "${A_FILTER}-${slow}")
  endif()
  gtest_discover_tests(${name} ${discovery} TEST_FILTER "${A_FILTER}"
    PROPERTIES TIMEOUT ${A_TIMEOUT} LABELS "${A_LABELS}")
endfunction()

find_program(VELMOR_CLANGXX clang++)

function(velmor_fuzz_target name)
  cmake_parse_arguments(A "" "SEEDS;SECONDS" "SOURCES;DEPENDS" ${ARGN})
  # Each bounded run in the tests fuzzes for at least half a minute; the
  # runs go in parallel under ctest -j.
  if(NOT A_SECONDS OR A_SECONDS LESS 30)
    set(A_SECONDS 30)
  endif()
  if(NOT A_SEEDS OR NOT IS_DIRECTORY ${A_SEEDS})
    message(FATAL_ERROR "fuzz target ${name}: seed folder '${A_SEEDS}' does not exist")
  endif()
  if(VELMOR_FUZZ)
    add_executable(${name} ${A_UNPARSED_ARGUMENTS} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE ${A_DEPENDS})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address)
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/harness/no_symbolizer.cc)
    return()
  endif()
  if(NOT VELMOR_CLANGXX)
    return()
  endif()
  set(fuzzdir ${CMAKE_BINARY_DIR}/fuzz)
  add_test(NAME fuzz.${name}
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/run-fuzz.sh ${fuzzdir} ${name}
            ${A_SECONDS} ${A_SEEDS})
  set_tests_properties(fuzz.${name} PROPERTIES
    FIXTURES_REQUIRED velmor_fuzz_build
    TIMEOUT 900 LABELS "fuzz;slow")
  get_property(targets GLOBAL PROPERTY VELMOR_FUZZ_TARGETS)
  if(NOT targets)
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _velmor_fuzz_build_test)
  endif()
  set_property(GLOBAL APPEND PROPERTY VELMOR_FUZZ_TARGETS ${name})
endfunction()

# One test configures the instrumented tree and builds every fuzz target in
# it (and only the libraries they need); the runs wait for it. It compiles
# VELMOR_FUZZ_BUILD_JOBS sources at once and counts as that many tests
# under ctest -j.
set(VELMOR_FUZZ_BUILD_JOBS 4 CACHE STRING "Compilations at once in the fuzz.build test")
function(_velmor_fuzz_build_test)
  get_property(targets GLOBAL PROPERTY VELMOR_FUZZ_TARGETS)
  set(fuzzdir ${CMAKE_BINARY_DIR}/fuzz)
  add_test(NAME fuzz.build
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/build-fuzz.sh ${CMAKE_SOURCE_DIR} ${fuzzdir}
            ${VELMOR_FUZZ_BUILD_JOBS} ${targets})
  set_tests_properties(fuzz.build PROPERTIES
    FIXTURES_SETUP velmor_fuzz_build TIMEOUT 1800 LABELS "fuzz;slow"
    PROCESSORS ${VELMOR_FUZZ_BUILD_JOBS})
endfunction()
