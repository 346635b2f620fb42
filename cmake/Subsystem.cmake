# tavrin_library(NAME SOURCES <files> DEPS <libs>) builds the static library tavrin_NAME; a
# library without sources yet becomes an interface library so that dependants still link.
function(tavrin_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_SOURCES)
    add_library(tavrin_${name} STATIC ${ARG_SOURCES})
    set(scope PUBLIC)
  else()
    add_library(tavrin_${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(tavrin_${name} ${scope} ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(tavrin_${name} ${scope} TAVRIN_BUILDING_LIBRARY)
  target_link_libraries(tavrin_${name} ${scope} ${ARG_DEPS})
endfunction()

# tavrin_subsystem(NAME [DEPS ...]) builds src/NAME/*.cpp into tavrin_NAME.
function(tavrin_subsystem name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  tavrin_library(${name} SOURCES ${sources} DEPS ${ARGN})
endfunction()

# tavrin_test_suite(NAME LIBS ...) builds tests/NAME/*.cpp into the GoogleTest program tavrin_tests_NAME.
function(tavrin_test_suite name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(tavrin_tests_${name} ${sources})
  target_link_libraries(tavrin_tests_${name} PRIVATE ${ARGN} tavrin_testutil GTest::gtest_main)
  if(CMAKE_CROSSCOMPILING)
    # Under an emulator each process start is slow: one test per suite program.
    add_test(NAME ${name} COMMAND tavrin_tests_${name})
  else()
    gtest_discover_tests(tavrin_tests_${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# tavrin_bench_suite(NAME LIBS ...) builds bench/NAME/*.cpp into the benchmark program tavrin_bench_NAME.
function(tavrin_bench_suite name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(tavrin_bench_${name} ${sources})
  target_link_libraries(tavrin_bench_${name} PRIVATE ${ARGN} tavrin_testutil benchmark::benchmark benchmark::benchmark_main)
endfunction()
