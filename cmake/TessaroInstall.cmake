# Installing Tessaro's programs: one call per program installs it into its package's component,
# gives it the RUNPATH it needs and a man page made from its own --help.
#
#   tessaro_install_program(<target> COMPONENT <component>
#                           [FINDS_LIBRARY] [MAN_NAME <one line>] [MAN_INCLUDE <file>])
#
# FINDS_LIBRARY: the program dlopens libTessaro.so.1 by its SONAME. In the build tree and in a
# prefix install it finds the library beside itself or in ../lib through its RUNPATH; installed
# where the system looks anyway (a /usr install, the Debian packages) it carries no RUNPATH.
# MAN_NAME: the man page's one-line description; without it the program gets no man page.
# MAN_INCLUDE: a help2man include file with further sections (EXAMPLES, ...). A FINDS_LIBRARY
# program's page also tells where the port names and the range catalogue are looked up.
#
# A new program, say the command-line tool, needs one call:
#   tessaro_install_program(tessaro COMPONENT tessaro-tools FINDS_LIBRARY
#       MAN_NAME "read and set analog-input modules from the command line")

# Man pages come from the programs' own --help, so they cannot drift from them. A cross or
# sanitized build cannot or should not run its programs at build time.
set(_man_default ON)
if(WIN32 OR CMAKE_CROSSCOMPILING OR TESSARO_SANITIZE)
    set(_man_default OFF)
endif()
option(TESSARO_MAN_PAGES "Generate and install man pages with help2man" ${_man_default})
if(TESSARO_MAN_PAGES)
    find_program(TESSARO_HELP2MAN help2man REQUIRED)
    find_program(TESSARO_GZIP gzip REQUIRED)
    set(TESSARO_LIBRARY_USER_MAN_INCLUDE ${PROJECT_BINARY_DIR}/man/library-user.h2m)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/man/library-user.h2m.in
        ${TESSARO_LIBRARY_USER_MAN_INCLUDE} @ONLY)
endif()

function(tessaro_install_program target)
    cmake_parse_arguments(ARG "FINDS_LIBRARY" "COMPONENT;MAN_NAME;MAN_INCLUDE" "" ${ARGN})
    if(NOT ARG_COMPONENT)
        message(FATAL_ERROR "tessaro_install_program(${target}): COMPONENT is required")
    endif()
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${ARG_COMPONENT})
    if(ARG_FINDS_LIBRARY AND NOT WIN32)
        _tessaro_program_runpath(${target} ${ARG_COMPONENT})
    endif()
    if(ARG_MAN_NAME AND TESSARO_MAN_PAGES)
        set(includes ${ARG_MAN_INCLUDE})
        if(ARG_FINDS_LIBRARY)
            list(APPEND includes ${TESSARO_LIBRARY_USER_MAN_INCLUDE})
        endif()
        _tessaro_man_page(${target} ${ARG_COMPONENT} "${ARG_MAN_NAME}" "${includes}")
    endif()
endfunction()

# The build tree's binaries keep exactly the RUNPATH set here (no empty entry, which would mean
# the working directory). The install decides by the prefix it installs into, which may differ
# from the configured one (cmake --install --prefix): a library folder the loader searches
# anyway needs no RUNPATH.
function(_tessaro_program_runpath target component)
    set(runpath "$ORIGIN:$ORIGIN/../lib")
    if(NOT CMAKE_INSTALL_LIBDIR STREQUAL "lib")
        string(APPEND runpath ":$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
    endif()
    set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "${runpath}")
    tessaro_drop_runpath_in_system_prefix(${target} ${CMAKE_INSTALL_BINDIR} ${component})
endfunction()

# tessaro_drop_runpath_in_system_prefix(<target> <install folder> <component>)
# Removes the installed file's RUNPATH when the library folder of the prefix installed into is
# one the loader searches anyway (a /usr install, the Debian packages).
function(tessaro_drop_runpath_in_system_prefix target destination component)
    set(system_dirs ${CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES} ${CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES})
    install(CODE "
        set(system_dirs \"${system_dirs}\")
        get_filename_component(libdir \"${CMAKE_INSTALL_LIBDIR}\" ABSOLUTE BASE_DIR \"\${CMAKE_INSTALL_PREFIX}\")
        list(FIND system_dirs \"\${libdir}\" system)
        if(system GREATER -1)
            file(RPATH_REMOVE FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>\")
        endif()"
        COMPONENT ${component})
endfunction()

function(_tessaro_man_page target component name includes)
    set(page ${PROJECT_BINARY_DIR}/man/${target}.1)
    set(include_options)
    foreach(include IN LISTS includes)
        list(APPEND include_options --include ${include})
    endforeach()
    add_custom_command(OUTPUT ${page}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
        COMMAND ${TESSARO_HELP2MAN} --no-info --version-string=${PROJECT_VERSION}
                --name=${name} ${include_options} --output=${page} $<TARGET_FILE:${target}>
        COMMAND ${TESSARO_GZIP} -9nf ${page}
        DEPENDS ${target} ${includes}
        COMMENT "Man page of ${target} from its --help"
        VERBATIM)
    add_custom_target(${target}_man_page ALL DEPENDS ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endfunction()
