# The Debian package, made by `cpack -G DEB` in the build folder (or scripts/package-deb)
# from the install rules: the programs in /usr/bin, stripped; the dependencies on the shared
# libraries' packages found by dpkg-shlibdeps. Included from the top CMakeLists.txt, so that
# CPack's configuration lands in the build folder's top.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brevan)
set(CPACK_PACKAGE_VENDOR "the Brevan developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop ray tracer with a live OpenGL preview")
# The synopsis line is the summary above; this is the long description under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Brevan opens a .rt4 scene file (camera, lights, materials with TGA
textures and bump maps, spheres, triangles and boxes), shows it in an
OpenGL z-buffer preview that the keyboard flies through, and ray traces
it row by row: Phong shading, hard shadows, reflection, refraction, and
optionally 16 jittered samples per pixel and an indirect-light gather.
The picture is saved as TGA or PNG.

brevan-render traces the same scenes without a window, to the same
bytes, on every processor, and can split one picture into parts for
many machines and put the parts together again.

The interface and the messages are in Portuguese.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BREVAN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# OpenGL needs a driver; Mesa's software one works on any display.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgl1-mesa-dri")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
