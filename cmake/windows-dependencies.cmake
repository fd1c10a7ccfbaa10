# What the Windows cross build takes from the Debian host: nlohmann JSON's and CLI11's headers and the
# GoogleTest sources. Included before the project's warning options, so GoogleTest is built
# with its own.

# Resources (version records, Vorlith's icon and manifest) in every directory's targets.
enable_language(RC)

# Header-only: point the compiler at a folder that holds nothing but a link to Debian's
# headers; /usr/include itself must never reach a cross build.
find_path(TESSARO_HOST_NLOHMANN_DIR nlohmann/json.hpp PATHS /usr/include
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(host_headers ${PROJECT_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${host_headers})
file(CREATE_LINK ${TESSARO_HOST_NLOHMANN_DIR}/nlohmann ${host_headers}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${host_headers})
find_path(TESSARO_HOST_CLI11_DIR CLI/CLI.hpp PATHS /usr/include
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(CREATE_LINK ${TESSARO_HOST_CLI11_DIR}/CLI ${host_headers}/CLI SYMBOLIC)
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${host_headers})

if(TESSARO_BUILD_TESTS)
    set(TESSARO_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian's googletest package)")
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    # Its own build defines GTest::gtest and GTest::gtest_main, as find_package would.
    add_subdirectory(${TESSARO_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
