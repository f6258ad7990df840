# Helpers shared by every folder's CMakeLists.txt.

# vq_library(NAME [DEPS lib...] [PUBLIC_DEPS lib...] [SOURCES extra...] [EXCLUDE file...])
# One static library per subsystem folder, made of every .cpp/.c file in the folder (less the
# EXCLUDE names, such as a program's main). Headers are included from the source root:
# #include "engine/core/Kernel.h". DEPS are linked privately; PUBLIC_DEPS only where the
# library's own headers need them.
function(vq_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PUBLIC_DEPS;SOURCES;EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM srcs "${CMAKE_CURRENT_SOURCE_DIR}/${excluded}")
  endforeach()
  add_library(${name} STATIC ${srcs} ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}/generated")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} PUBLIC ${ARG_PUBLIC_DEPS})
endfunction()

# vq_program(TARGET FILE_NAME [DEPS lib...] [SOURCES ...])
# A program installed into the game folder under the file name the game uses for it.
function(vq_program target file_name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME "${file_name}"
    RUNTIME_OUTPUT_DIRECTORY "${VQ_GAME_DIR}")
endfunction()

# vq_test(NAME [DEPS lib...] [LABELS ...])
# One GoogleTest program made of every *_test.cpp in the folder; each case is its own CTest test.
function(vq_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "DEPS;LABELS;SOURCES;PROPERTIES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  add_executable(${name} ${srcs} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests")
  target_compile_definitions(${name} PRIVATE
    VQ_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VQ_GAME_DIR="${VQ_GAME_DIR}")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # A sanitizer build runs the same steps several times slower (ThreadSanitizer most): the
  # longest matches, forty ships walled in for 500 turns, take four minutes there.
  if(VQ_TSAN OR VQ_SANITIZE)
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 3")
  endif()
  set(props TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ${props} ${ARG_PROPERTIES})
endfunction()

# vq_bench(NAME [DEPS lib...] SOURCES ...)
function(vq_bench name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")
endfunction()

# vq_fuzz(NAME [DEPS lib...] SOURCES ...)
# A libFuzzer target, built only with VQ_FUZZ (clang; see tools/clang-check.sh). Its seed
# corpus lives beside it in corpus/NAME.
function(vq_fuzz name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  if(NOT VQ_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests")
  target_compile_definitions(${name} PRIVATE VQ_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
