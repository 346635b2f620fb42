# Simulated scanner driver modules: one source built as the three modules of device types 1, 2
# and 3 into ${TAVRIN_SIM_DRIVER_DIR}, plus type 1 variants with other file versions (each in a
# directory of its own) for the roll check. They include only the public headers.
set(TAVRIN_SIM_DRIVER_DIR ${CMAKE_BINARY_DIR}/drivers CACHE INTERNAL "Directory of the simulated driver modules")
add_custom_target(tavrin_sim_drivers)

# Windows: the file version lives in a version resource compiled into the module. A module
# with the usual signature gets an ordinary VERSIONINFO statement; another signature can only
# be written as raw words of the resource.
function(tavrin_sim_version_resource target name type version signature translations)
  if(NOT version)
    set(version 1,2,0,0)
  endif()
  string(REPLACE "," ";" parts "${version}")
  string(REPLACE "," "." TAVRIN_RC_VERSION_TEXT "${version}")
  set(TAVRIN_RC_VERSION "${version}")
  set(TAVRIN_RC_TYPE ${type})
  set(TAVRIN_RC_NAME ${name})
  set(with_translation TRUE)
  if(NOT "${translations}" STREQUAL "" AND translations EQUAL 0)
    set(with_translation FALSE)
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  if(signature AND NOT signature STREQUAL "0xFEEF04BDu")
    # Words (16 bits each, little-endian) of the whole VS_VERSIONINFO block.
    string(REGEX REPLACE "u$" "" sig "${signature}")
    math(EXPR sig_lo "${sig} & 0xFFFF")
    math(EXPR sig_hi "(${sig} >> 16) & 0xFFFF")
    list(GET parts 0 ma)
    list(GET parts 1 mi)
    list(GET parts 2 bu)
    list(GET parts 3 re)
    set(key_version 86 83 95 86 69 82 83 73 79 78 95 73 78 70 79 0)  # "VS_VERSION_INFO"
    set(key_varinfo 86 97 114 70 105 108 101 73 110 102 111 0)      # "VarFileInfo"
    set(key_transl 84 114 97 110 115 108 97 116 105 111 110 0)      # "Translation"
    set(fixed ${sig_lo} ${sig_hi} 0 1 ${mi} ${ma} ${re} ${bu} ${mi} ${ma} ${re} ${bu}
              63 0 0 0 4 4 2 0 0 0 0 0 0 0)
    if(with_translation)
      set(words 160 52 0 ${key_version} 0 ${fixed} 68 0 1 ${key_varinfo} 0 36 4 0 ${key_transl} 0 1033 1200)
    else()
      set(words 92 52 0 ${key_version} 0 ${fixed})
    endif()
    string(REPLACE ";" ", " TAVRIN_RC_WORDS "${words}")
    configure_file(${CMAKE_CURRENT_SOURCE_DIR}/SimVersionRaw.rc.in ${rc} @ONLY)
  else()
    if(with_translation)
      set(TAVRIN_RC_TRANSLATION "  BLOCK \"VarFileInfo\"\n  BEGIN\n    VALUE \"Translation\", 0x409, 1200\n  END")
    else()
      set(TAVRIN_RC_TRANSLATION "")
    endif()
    configure_file(${CMAKE_CURRENT_SOURCE_DIR}/SimVersion.rc.in ${rc} @ONLY)
  endif()
  target_sources(${target} PRIVATE ${rc})
endfunction()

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
  if(NOT WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # No STB_GNU_UNIQUE symbols: they would pin the module in memory after dlclose. Only GCC
    # emits them (and knows the flag).
    target_compile_options(${target} PRIVATE -fno-gnu-unique)
  endif()
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name} LIBRARY_OUTPUT_DIRECTORY ${dir}
    CXX_VISIBILITY_PRESET hidden)
  if(WIN32)
    set_target_properties(${target} PROPERTIES PREFIX "")
    tavrin_sim_version_resource(${target} ${name} ${type} "${ARG_VERSION}" "${ARG_SIGNATURE}" "${ARG_TRANSLATIONS}")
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
