option(BRINDLET_BUILD_TESTS "Build the tests" ON)
option(BRINDLET_BUILD_BENCH "Build the benchmarks" ON)
# Test-only switches (environment and command line); off in every build for users.
option(BRINDLET_TEST_SWITCHES "Build the test-only switches" OFF)

add_library(brindlet_warnings INTERFACE)
target_compile_options(brindlet_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow
                       -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
                       -Wimplicit-fallthrough)
if(BRINDLET_WERROR)
  target_compile_options(brindlet_warnings INTERFACE -Werror)
endif()
if(BRINDLET_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# brindlet_module(<name> SOURCES ... [DEPS ...]): one static library per module,
# named brindlet_<name>, with src/ on its include path (#include "db/db.h").
function(brindlet_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_library(brindlet_${name} STATIC ${M_SOURCES})
  target_include_directories(brindlet_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(brindlet_${name} PUBLIC ${M_DEPS} PRIVATE brindlet_warnings)
  set_property(GLOBAL APPEND PROPERTY BRINDLET_MODULES brindlet_${name})
endfunction()

# brindlet-modules.txt: one line per module (name, source dir, sources, DEPS) for the
# layering check, written once every folder has added its modules.
function(brindlet_write_modules)
  get_property(modules GLOBAL PROPERTY BRINDLET_MODULES)
  set(lines "")
  foreach(module IN LISTS modules)
    get_target_property(dir ${module} SOURCE_DIR)
    get_target_property(sources ${module} SOURCES)
    get_target_property(deps ${module} INTERFACE_LINK_LIBRARIES)
    if(NOT deps)
      set(deps "")
    endif()
    string(APPEND lines "${module}\t${dir}\t${sources}\t${deps}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/brindlet-modules.txt "${lines}")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL brindlet_write_modules)

# brindlet_unit_test(<name> SOURCES ... [DEPS ...] [ENVIRONMENT ...]): a gtest executable
# whose cases each become a ctest test labelled "unit".
function(brindlet_unit_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gmock_main brindlet_warnings)
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  set(properties LABELS "${T_LABELS}")
  if(T_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${properties}
                       TEST_PREFIX "${name}.")
endfunction()
