# The image codecs of the tavrin command and the tests: libpng and libtiff from the system
# (Debian packages libpng-dev and libtiff-dev), required on Linux. A Windows cross build uses
# them when MinGW builds of them are installed, else it reads PNM and BMP files only.
if(WIN32)
  find_package(PNG QUIET)
  find_package(TIFF QUIET)
else()
  find_package(PNG REQUIRED)
  find_package(TIFF REQUIRED)
endif()
if(PNG_FOUND)
  target_link_libraries(tavrin_imageio PUBLIC PNG::PNG)
  target_compile_definitions(tavrin_imageio PUBLIC TAVRIN_HAVE_PNG=1)
endif()
if(TIFF_FOUND)
  target_link_libraries(tavrin_imageio PUBLIC TIFF::TIFF)
  target_compile_definitions(tavrin_imageio PUBLIC TAVRIN_HAVE_TIFF=1)
endif()
