# Build-wide settings: language level, warnings, visibility, sanitizers and the
# list of GPU backends ("flavours") the tree is built for.

set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
# Only the VST entry points leave the plug-in.
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_CUDA_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

option(QUILLMERE_BUILD_TESTS "Build the test suite" ON)
option(QUILLMERE_BUILD_BENCH "Build the benchmark" OFF)
option(QUILLMERE_WERROR "Treat warnings as errors" OFF)
set(QUILLMERE_SANITIZE "" CACHE STRING "Sanitizers: empty, 'address' (ASan+UBSan) or 'thread'")
set(QUILLMERE_CUDA "AUTO" CACHE STRING "Build the CUDA flavour: AUTO (when nvcc is found), ON or OFF")
set_property(CACHE QUILLMERE_CUDA PROPERTY STRINGS AUTO ON OFF)

add_compile_options(-Wall -Wextra)

# libFuzzer targets (tests/fuzz): clang only, always with ASan+UBSan, and with
# coverage feedback compiled into every library the fuzz targets link.
option(QUILLMERE_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(QUILLMERE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QUILLMERE_FUZZ=ON needs clang: configure with CC=clang CXX=clang++")
  endif()
  if(QUILLMERE_SANITIZE STREQUAL "")
    set(QUILLMERE_SANITIZE address CACHE STRING "" FORCE)
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(QUILLMERE_WERROR)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX,C>:-Werror>)
endif()

if(QUILLMERE_SANITIZE STREQUAL "address")
  # float-cast-overflow is not part of GCC's "undefined" group; NaN and huge
  # parameter values reach float-to-integer conversions, so check those too.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
elseif(QUILLMERE_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT QUILLMERE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QUILLMERE_SANITIZE must be empty, 'address' or 'thread'")
endif()

# Flavours: "host" (the GPU layer runs on our CPU implementation of the CUDA
# runtime and cuFFT) is always built; "cuda" wherever the toolkit is usable.
set(QUILLMERE_FLAVOURS host)
if(NOT QUILLMERE_CUDA STREQUAL "OFF" AND QUILLMERE_SANITIZE STREQUAL "")
  include(CheckLanguage)
  check_language(CUDA)
  if(CMAKE_CUDA_COMPILER)
    enable_language(CUDA)
    find_package(CUDAToolkit REQUIRED)
    list(APPEND QUILLMERE_FLAVOURS cuda)
  elseif(QUILLMERE_CUDA STREQUAL "ON")
    message(FATAL_ERROR "QUILLMERE_CUDA=ON but no CUDA compiler was found")
  endif()
endif()
message(STATUS "Quillmere flavours: ${QUILLMERE_FLAVOURS}")

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
