# Install rules, the CMake package (find_package(tavrin)) and pkg-config files.
#
# Components: runtime (shared libraries), dev (headers, development links, package files),
# tools (the tavrin command and its manual page), docs, python (the Python package, into the
# interpreter's site directory below the prefix; its rules are in python/CMakeLists.txt),
# sim_drivers (the simulated scanner drivers; installed only with TAVRIN_INSTALL_SIM_DRIVERS=ON
# or when asked for by name with `cmake --install BUILD --component sim_drivers`).
#
# Another public library joins with one call, e.g. tavrin_install_library(tavrin_gallery
# PKGCONFIG cmake/tavrin_gallery.pc.in): it goes into the same export set, so
# find_package(tavrin) also defines tavrin::gallery and find_package(tavrin COMPONENTS gallery)
# checks for it.
include(CMakePackageConfigHelpers)

# Headers go into include/tavrin/; the package files put that directory on the include path,
# so applications write #include "tavrin.h" (or <tavrin/tavrin.h>).
set(TAVRIN_INSTALL_HEADERDIR ${CMAKE_INSTALL_INCLUDEDIR}/tavrin)
set(TAVRIN_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/tavrin)

# tavrin_install_library(TARGET [PKGCONFIG TEMPLATE]): a shared library with its HEADERS file
# set, exported as tavrin::<TARGET without the tavrin_ prefix> (tavrin::tavrin for tavrin).
function(tavrin_install_library target)
  cmake_parse_arguments(ARG "" "PKGCONFIG" "" ${ARGN})
  string(REGEX REPLACE "^tavrin_" "" export_name ${target})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${export_name})
  install(TARGETS ${target} EXPORT tavrinTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
    FILE_SET HEADERS DESTINATION ${TAVRIN_INSTALL_HEADERDIR} COMPONENT dev
    INCLUDES DESTINATION ${TAVRIN_INSTALL_HEADERDIR})
  if(ARG_PKGCONFIG AND NOT WIN32)
    # Written at install time so that the paths are those of the prefix actually installed
    # into (cmake --install --prefix), with the staging directory (DESTDIR) left out.
    get_filename_component(pc_name ${ARG_PKGCONFIG} NAME_WE)
    set(pc_stage ${PROJECT_BINARY_DIR}/pkgconfig/${pc_name}.pc.in)
    set(TAVRIN_PC_PREFIX "@prefix@")  # filled in by the install step
    configure_file(${PROJECT_SOURCE_DIR}/${ARG_PKGCONFIG} ${pc_stage} @ONLY)
    install(CODE "
      set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
      configure_file(\"${pc_stage}\" \"${PROJECT_BINARY_DIR}/pkgconfig/${pc_name}.pc\" @ONLY)
      file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\"
           TYPE FILE FILES \"${PROJECT_BINARY_DIR}/pkgconfig/${pc_name}.pc\")" COMPONENT dev)
  endif()
endfunction()

tavrin_install_library(tavrin PKGCONFIG cmake/tavrin.pc.in)
# The gallery library exists where SQLite was found (not in the Windows cross-build).
if(TARGET tavrin_gallery)
  tavrin_install_library(tavrin_gallery PKGCONFIG cmake/tavrin-gallery.pc.in)
endif()

install(EXPORT tavrinTargets NAMESPACE tavrin:: DESTINATION ${TAVRIN_INSTALL_CMAKEDIR} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tavrinConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tavrinConfig.cmake INSTALL_DESTINATION ${TAVRIN_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tavrinConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tavrinConfig.cmake ${PROJECT_BINARY_DIR}/tavrinConfigVersion.cmake
  DESTINATION ${TAVRIN_INSTALL_CMAKEDIR} COMPONENT dev)

# The command links the library's internals statically (it reaches stage maps the C
# interface does not show), so it needs no libtavrin at run time.
install(TARGETS tavrin_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/windows.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT docs)
install(FILES ${PROJECT_SOURCE_DIR}/examples/scan_and_match.c
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT dev)

# The simulated drivers go where the library looks for installed driver modules: the private
# driver directory on POSIX, beside tavrin.dll on Windows.
if(TARGET tavrin_sim_rdrva)
  if(WIN32)
    set(sim_destination ${CMAKE_INSTALL_BINDIR})
  else()
    set(sim_destination ${TAVRIN_INSTALL_DRIVERDIR})
  endif()
  if(TAVRIN_INSTALL_SIM_DRIVERS)
    set(sim_optional "")
  else()
    set(sim_optional EXCLUDE_FROM_ALL)
  endif()
  install(TARGETS tavrin_sim_rdrva tavrin_sim_rdrvb tavrin_sim_rdrvc
    LIBRARY DESTINATION ${sim_destination} COMPONENT sim_drivers ${sim_optional}
    RUNTIME DESTINATION ${sim_destination} COMPONENT sim_drivers ${sim_optional})
  install(FILES ${PROJECT_SOURCE_DIR}/drivers/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
    RENAME simulated-drivers.md COMPONENT sim_drivers ${sim_optional})
endif()
