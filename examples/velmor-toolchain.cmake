# A CMake toolchain file for building with an installed velmor toolchain:
#
#   cmake -S project -B build -DCMAKE_TOOLCHAIN_FILE=/path/to/velmor-toolchain.cmake \
#         -DVELMOR_PREFIX=/install/prefix
#
# VELMOR_PREFIX is the folder given to `cmake --install`; without it the
# folder above the `halc` found on PATH.  Every tool CMake takes is the
# toolchain's own, and the C dialects and the coloured messages are asked
# for in the spellings halc takes.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

if(NOT VELMOR_PREFIX AND DEFINED ENV{VELMOR_PREFIX})
  set(VELMOR_PREFIX "$ENV{VELMOR_PREFIX}")
endif()
if(NOT VELMOR_PREFIX)
  find_program(velmor_halc halc)
  if(velmor_halc)
    get_filename_component(VELMOR_PREFIX "${velmor_halc}" DIRECTORY)
    get_filename_component(VELMOR_PREFIX "${VELMOR_PREFIX}" DIRECTORY)
  endif()
endif()
if(NOT VELMOR_PREFIX OR NOT EXISTS "${VELMOR_PREFIX}/bin/halc")
  message(FATAL_ERROR "velmor-toolchain.cmake: set VELMOR_PREFIX to the folder the toolchain is installed in")
endif()
# The checks CMake compiles in projects of their own read this file again.
set(ENV{VELMOR_PREFIX} "${VELMOR_PREFIX}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELMOR_PREFIX)

set(velmor_bin "${VELMOR_PREFIX}/bin")
set(CMAKE_C_COMPILER "${velmor_bin}/halc")
set(CMAKE_CXX_COMPILER "${velmor_bin}/kravit")
set(CMAKE_ASM_COMPILER "${velmor_bin}/halc")
# The archiver, index builder and lister with the link-time-optimisation
# plugin, for the compiler's own use and for everything else.
foreach(lang C CXX)
  set(CMAKE_${lang}_COMPILER_AR "${velmor_bin}/halc-tuk")
  set(CMAKE_${lang}_COMPILER_RANLIB "${velmor_bin}/halc-ixle")
endforeach()
set(CMAKE_AR "${velmor_bin}/halc-tuk" CACHE FILEPATH "archiver")
set(CMAKE_RANLIB "${velmor_bin}/halc-ixle" CACHE FILEPATH "archive index builder")
set(CMAKE_NM "${velmor_bin}/halc-quib" CACHE FILEPATH "symbol lister")
set(CMAKE_LINKER "${velmor_bin}/jex" CACHE FILEPATH "linker")
set(CMAKE_OBJCOPY "${velmor_bin}/mirel" CACHE FILEPATH "object copier")
set(CMAKE_OBJDUMP "${velmor_bin}/prav" CACHE FILEPATH "object dumper")
set(CMAKE_READELF "${velmor_bin}/dravo" CACHE FILEPATH "ELF dumper")
set(CMAKE_STRIP "${velmor_bin}/strip" CACHE FILEPATH "stripper")
set(CMAKE_ADDR2LINE "${velmor_bin}/brenn" CACHE FILEPATH "address to line")

# Programs and libraries come from the target's folders, the build
# machine's programs from its own.
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CMake takes halc for the compiler its predefined macros name and would
# pass that compiler's spellings; the rules below, read after CMake's own
# for the compiler, give halc's.
set(CMAKE_USER_MAKE_RULES_OVERRIDE "${CMAKE_CURRENT_LIST_DIR}/velmor-rules.cmake")
