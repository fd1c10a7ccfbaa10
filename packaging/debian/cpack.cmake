# Debian packages from the install components listed in packages.cmake:
#   cpack --config <build>/CPackConfig.cmake   (packages land in <build>/packages)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessaro)
# Each package's own summary is the first line of its description (packages.cmake).
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGE_VENDOR "The Tessaro developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TESSARO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_COMPONENTS_ALL ${TESSARO_PACKAGES})
set(CPACK_DEB_COMPONENT_INSTALL ON)
# Stripped: the debug information stays in the build tree.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TESSARO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

# libtessaro1 tells dpkg-shlibdeps which package provides libTessaro.so.1 (shlibs), and has
# ldconfig run through dpkg's trigger; its own maintainer scripts (which CPack would otherwise
# write to call ldconfig) apply the udev rules.
file(WRITE ${generated}/shlibs "libTessaro 1 libtessaro1 (>= ${PROJECT_VERSION})\n")
file(WRITE ${generated}/triggers "activate-noawait ldconfig\n")
configure_file(${CMAKE_CURRENT_LIST_DIR}/libtessaro1.postinst ${generated}/postinst COPYONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/libtessaro1.postrm ${generated}/postrm COPYONLY)
set(CPACK_DEBIAN_LIBTESSARO1_PACKAGE_CONTROL_EXTRA
    ${generated}/shlibs ${generated}/triggers ${generated}/postinst ${generated}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# libtessaro-c1 likewise. It links libTessaro.so.1, which dpkg-shlibdeps must find in
# libtessaro1's staging folder beside its own (the working directory); the dependency on
# libtessaro1 itself comes from the package list.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ../libtessaro1${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
file(MAKE_DIRECTORY ${generated}/libtessaro-c1)
file(WRITE ${generated}/libtessaro-c1/shlibs "libtessaro-c 1 libtessaro-c1 (>= ${PROJECT_VERSION})\n")
file(WRITE ${generated}/libtessaro-c1/triggers "activate-noawait ldconfig\n")
# Scripts of its own keep CPack from writing ones that call ldconfig.
set(CPACK_DEBIAN_LIBTESSARO-C1_PACKAGE_CONTROL_EXTRA
    ${generated}/libtessaro-c1/shlibs ${generated}/libtessaro-c1/triggers
    ${CMAKE_CURRENT_LIST_DIR}/libtessaro-c1/postinst ${CMAKE_CURRENT_LIST_DIR}/libtessaro-c1/postrm)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/libtessaro-c1/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME libtessaro-c1 COMPONENT libtessaro-c1)

# python3-tessaro is pure Python: byte-compiled at install and cleaned at removal, as Debian's
# Python packages are.
set(CPACK_DEBIAN_PYTHON3-TESSARO_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON3-TESSARO_PACKAGE_DEPENDS "python3 (>= 3.9)")
set(CPACK_DEBIAN_PYTHON3-TESSARO_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/python3-tessaro/postinst ${CMAKE_CURRENT_LIST_DIR}/python3-tessaro/prerm)

# The catalogue is the administrator's to edit: an upgrade asks before replacing a changed one.
if(TESSARO_RANGE_FILE MATCHES "^/etc/")
    file(WRITE ${generated}/conffiles "${TESSARO_RANGE_FILE}\n")
    list(APPEND CPACK_DEBIAN_LIBTESSARO1_PACKAGE_CONTROL_EXTRA ${generated}/conffiles)
endif()

include(CPack)
