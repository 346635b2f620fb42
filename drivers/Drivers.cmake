# Simulated scanner driver modules: one source built as the three modules of device types 1, 2
# and 3 into ${TAVRIN_SIM_DRIVER_DIR}, plus type 1 variants with other file versions (each in a
# directory of its own) for the roll check. They include only the public headers.
set(TAVRIN_SIM_DRIVER_DIR ${CMAKE_BINARY_DIR}/drivers CACHE INTERNAL "Directory of the simulated driver modules")
add_custom_target(tavrin_sim_drivers)

# tavrin_sim_driver(TARGET NAME TYPE DIR [VERSION a,b,c,d] [SIGNATURE s] [TRANSLATIONS n])
function(tavrin_sim_driver target name type dir)
  cmake_parse_arguments(ARG "" "VERSION;SIGNATURE;TRANSLATIONS" "" ${ARGN})
  add_library(${target} MODULE ${driver_sources})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/include ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${target} PRIVATE TAVRIN_SIM_TYPE=${type})
  if(ARG_VERSION)
    target_compile_definitions(${target} PRIVATE "TAVRIN_SIM_VERSION=${ARG_VERSION}")
  endif()
  if(ARG_SIGNATURE)
    target_compile_definitions(${target} PRIVATE TAVRIN_SIM_SIGNATURE=${ARG_SIGNATURE})
  endif()
  if(DEFINED ARG_TRANSLATIONS)
    target_compile_definitions(${target} PRIVATE TAVRIN_SIM_TRANSLATIONS=${ARG_TRANSLATIONS}u)
  endif()
  if(NOT WIN32)
    # No STB_GNU_UNIQUE symbols: they would pin the module in memory after dlclose.
    target_compile_options(${target} PRIVATE -fno-gnu-unique)
  endif()
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name} LIBRARY_OUTPUT_DIRECTORY ${dir}
    CXX_VISIBILITY_PRESET hidden)
  if(WIN32)
    set_target_properties(${target} PROPERTIES PREFIX "")
  endif()
  add_dependencies(tavrin_sim_drivers ${target})
endfunction()

tavrin_sim_driver(tavrin_sim_rdrva rdrva 1 ${TAVRIN_SIM_DRIVER_DIR} VERSION 1,2,0,0)
tavrin_sim_driver(tavrin_sim_rdrvb rdrvb 2 ${TAVRIN_SIM_DRIVER_DIR} VERSION 1,2,0,0)
tavrin_sim_driver(tavrin_sim_rdrvc rdrvc 3 ${TAVRIN_SIM_DRIVER_DIR} VERSION 1,2,0,0)

# Type 1 variants for the file-version rule of the roll check.
foreach(version 2.0.0.0 1.0.0.4 1.0.0.5)
  string(REPLACE "." "," commas ${version})
  string(REPLACE "." "_" suffix ${version})
  tavrin_sim_driver(tavrin_sim_rdrva_${suffix} rdrva 1 ${TAVRIN_SIM_DRIVER_DIR}/version-${version} VERSION ${commas})
endforeach()
tavrin_sim_driver(tavrin_sim_rdrva_nosig rdrva 1 ${TAVRIN_SIM_DRIVER_DIR}/no-signature VERSION 2,0,0,0
  SIGNATURE 0xFEEF0000u)
tavrin_sim_driver(tavrin_sim_rdrva_notr rdrva 1 ${TAVRIN_SIM_DRIVER_DIR}/no-translation VERSION 2,0,0,0
  TRANSLATIONS 0)
