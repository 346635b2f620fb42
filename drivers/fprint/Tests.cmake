# Tests of the libfprint driver module (included from tests/CMakeLists.txt). Without libfprint
# a single test reports the suite as skipped.
if(TARGET tavrin_fprint_driver)
  tavrin_test_suite(fprint tavrin_internal tavrin_fprint_frame)
endif()
if(TARGET tavrin_tests_fprint)
  add_dependencies(tavrin_tests_fprint tavrin_fprint_driver)
  target_compile_definitions(tavrin_tests_fprint PRIVATE TAVRIN_FPRINT_DRIVER_DIR="${TAVRIN_FPRINT_DRIVER_DIR}"
    TAVRIN_FPRINT_DRIVER_FILE="$<TARGET_FILE:tavrin_fprint_driver>"
    TAVRIN_FPRINT_DEVICE_TYPE=${TAVRIN_FPRINT_DEVICE_TYPE})
elseif(NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME fprint_driver COMMAND sh -c "echo 'libfprint-2 is not installed: the libfprint driver module and its tests were not built'; exit 77")
  set_tests_properties(fprint_driver PROPERTIES SKIP_RETURN_CODE 77)
endif()
