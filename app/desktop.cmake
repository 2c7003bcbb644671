# The desktop program: the embedded page and configuration (config/), the
# web-view layer on GTK 3 + WebKitGTK 4.1 (src/webview), the start-up
# (src/main), the executable `zevrol` and the window's tests.

pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0 gio-unix-2.0)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)

set(ZEVROL_UI_DIST "" CACHE PATH "A built page to embed instead of building ui/")
option(ZEVROL_DEV_SERVER "A development build: the page may reach the development server (port 1420)" OFF)

# --- The page the program embeds -------------------------------------------
set(ZEVROL_UI_DIR ${PROJECT_SOURCE_DIR}/ui)
# npm wants a version in the page's package: it must be the project's.
file(READ ${ZEVROL_UI_DIR}/package.json zevrol_ui_package)
string(JSON zevrol_ui_version GET "${zevrol_ui_package}" version)
if(NOT zevrol_ui_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "ui/package.json says version ${zevrol_ui_version}, project() in CMakeLists.txt "
    "${PROJECT_VERSION}: give both the same")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZEVROL_UI_DIR}/package.json)
if(ZEVROL_UI_DIST)
  set(zevrol_page_dir ${ZEVROL_UI_DIST})
  file(GLOB_RECURSE zevrol_page_deps CONFIGURE_DEPENDS ${ZEVROL_UI_DIST}/*)
else()
  find_program(NPM npm REQUIRED)
  set(zevrol_page_dir ${CMAKE_CURRENT_BINARY_DIR}/ui-dist)
  # npm ci only when the lock file changed; the build whenever ui/ changed.
  add_custom_command(
    OUTPUT ${ZEVROL_UI_DIR}/node_modules/.package-lock.json
    COMMAND ${NPM} ci --no-audit --no-fund
    WORKING_DIRECTORY ${ZEVROL_UI_DIR}
    DEPENDS ${ZEVROL_UI_DIR}/package.json ${ZEVROL_UI_DIR}/package-lock.json
    COMMENT "Installing the page's packages (npm ci)"
    VERBATIM)
  file(GLOB_RECURSE zevrol_ui_sources CONFIGURE_DEPENDS
    ${ZEVROL_UI_DIR}/src/* ${ZEVROL_UI_DIR}/public/* ${ZEVROL_UI_DIR}/plugins/*)
  file(GLOB zevrol_ui_top CONFIGURE_DEPENDS
    ${ZEVROL_UI_DIR}/index.html ${ZEVROL_UI_DIR}/*.config.* ${ZEVROL_UI_DIR}/tsconfig*.json)
  add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/ui-dist.stamp
    COMMAND ${NPM} run build -- --outDir ${zevrol_page_dir} --emptyOutDir
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_CURRENT_BINARY_DIR}/ui-dist.stamp
    WORKING_DIRECTORY ${ZEVROL_UI_DIR}
    DEPENDS ${ZEVROL_UI_DIR}/node_modules/.package-lock.json ${zevrol_ui_sources} ${zevrol_ui_top}
    COMMENT "Building the page (vite build)"
    VERBATIM)
  set(zevrol_page_deps ${CMAKE_CURRENT_BINARY_DIR}/ui-dist.stamp)
endif()

add_executable(zevrol_embed_assets config/tools/embed_assets.cpp)
target_link_libraries(zevrol_embed_assets PRIVATE PkgConfig::BROTLI PkgConfig::OPENSSL)

set(zevrol_assets_cpp ${CMAKE_CURRENT_BINARY_DIR}/generated/asset_table_data.cpp)
add_custom_command(
  OUTPUT ${zevrol_assets_cpp}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
  COMMAND zevrol_embed_assets ${zevrol_page_dir} ${zevrol_assets_cpp}
  DEPENDS zevrol_embed_assets ${zevrol_page_deps}
  COMMENT "Embedding the page (Brotli asset table and script hashes)"
  VERBATIM)

add_library(zevrol_config STATIC config/app_config.cpp config/asset_table.cpp ${zevrol_assets_cpp})
# Users include "app/config/...": a root that holds only that folder.
set(zevrol_config_root ${CMAKE_CURRENT_BINARY_DIR}/areas/zevrol_config)
file(MAKE_DIRECTORY ${zevrol_config_root}/app)
file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/config ${zevrol_config_root}/app/config SYMBOLIC)
target_include_directories(zevrol_config PUBLIC ${zevrol_config_root} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/config)
target_link_libraries(zevrol_config PUBLIC PkgConfig::BROTLI PRIVATE zv_text)
if(ZEVROL_DEV_SERVER)
  target_compile_definitions(zevrol_config PUBLIC ZEVROL_DEV_SERVER=1)
endif()

# --- The window ---------------------------------------------------------------
# The web view knows of the command layer only the call types (call), and of
# the core only what they stand on (text, error, base); the start-up (main,
# without the program's own two files) sits on top and routes libssh's log.
zevrol_area(app webview USES call LIBS zevrol_config PkgConfig::WEBKITGTK
  nlohmann_json::nlohmann_json fmt::fmt spdlog::spdlog Threads::Threads)
target_compile_definitions(zva_webview PUBLIC SPDLOG_FMT_EXTERNAL)
zevrol_area(app main USES webview EXCLUDE main.cpp command_host.cpp LIBS zv_ssh_libssh Zevrol::libssh)
# The rule holds: the window reaches neither the command layer beyond its call
# types nor the core beyond their footing, and no product code reaches the
# tests' files.
zevrol_area_refuses(app webview store/hosts.hpp ssh/connection/connection.hpp
  foundation/readers.hpp dispatch/application.hpp)
zevrol_area_refuses(app main app/tests/e2e/standin_host.hpp support/command_rig.hpp)
add_library(zevrol_window INTERFACE)
target_link_libraries(zevrol_window INTERFACE zva_main)

# The program: the window over the command layer.
add_executable(zevrol src/main/main.cpp src/main/command_host.cpp)
target_link_libraries(zevrol PRIVATE zevrol_window zevrol_app_lib)

# --- Tests ---------------------------------------------------------------------
# The window over a stand-in command host: the channel and stream tests run
# on it whatever the command layer offers.
add_executable(zevrol_standin_window tests/e2e/standin_main.cpp tests/e2e/standin_host.cpp)
target_link_libraries(zevrol_standin_window PRIVATE zevrol_window zevrol_version)

# The web view's tests and the start-up's (logging, core dumps): one program
# per area, as the command layer's.
foreach(area webview main)
  file(GLOB area_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/${area}/*.cpp)
  add_executable(${area}_tests ${area_sources})
  target_link_libraries(${area}_tests PRIVATE zevrol_window GTest::gtest_main)
  gtest_discover_tests(${area}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endforeach()
target_link_libraries(webview_tests PRIVATE PkgConfig::OPENSSL)
target_compile_definitions(webview_tests PRIVATE ZEVROL_PAGE_DIR="${zevrol_page_dir}")

# A stand-in desktop portal (its colour scheme) for the end-to-end run.
add_executable(zevrol_e2e_portal tests/e2e/portal_peer.cpp)
target_link_libraries(zevrol_e2e_portal PRIVATE PkgConfig::WEBKITGTK)

# A real sshd for the terminal check of the end-to-end run.
add_executable(zevrol_e2e_sshd tests/e2e/sshd_peer.cpp)
target_link_libraries(zevrol_e2e_sshd PRIVATE zevrol_test_support nlohmann_json::nlohmann_json)
