# The command layer's areas, lowest first. What each area may use is the
# whole rule of the layers (docs/decisions.md, "Layers of the command layer").
# call: what the window and the command layer hand each other (the call
# types, the JSON readers); it sees only the core's lowest areas, so the
# window, which uses nothing else of the command layer, can't reach the rest.
zevrol_area(app call LIBS zv_base nlohmann_json::nlohmann_json fmt::fmt)
zevrol_area(app foundation USES call LIBS zevrol_core zevrol_version nlohmann_json::nlohmann_json fmt::fmt spdlog::spdlog Threads::Threads)
zevrol_area(app error USES foundation)
zevrol_area(app keychain USES error keychain/secret_service)
zevrol_area(app prompts USES foundation)
zevrol_area(app state USES error prompts)
zevrol_area(app task USES state keychain)
zevrol_area(app commands USES task)
zevrol_area(app dispatch USES commands)

# Everything of the command layer, for the program and the tests.
add_library(zevrol_app_lib INTERFACE)
target_link_libraries(zevrol_app_lib INTERFACE zva_dispatch)

file(GLOB ZEVROL_APP_TEST_SUPPORT CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp)
add_library(zevrol_app_test_support STATIC ${ZEVROL_APP_TEST_SUPPORT})
target_include_directories(zevrol_app_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests)
target_link_libraries(zevrol_app_test_support PUBLIC zevrol_app_lib zevrol_test_support GTest::gtest)

# One test program per folder, named after the area it tests:
# app/tests/<area>/*.cpp becomes app_<area>_tests ("/" as "_": commands/keys
# becomes app_commands_keys_tests). The window's own tests (webview, main,
# e2e) build in desktop.cmake.
zevrol_test_programs(${CMAKE_CURRENT_SOURCE_DIR}/tests PREFIX app_ SKIP "^(webview|main|e2e|support)(/|$)"
  LIBS zevrol_app_lib zevrol_app_test_support)

# The keychain tests reach libsecret and GIO themselves (a planted entry, a
# service that never answers).
target_link_libraries(app_keychain_tests PRIVATE PkgConfig::LIBSECRET)
# The key installer's tests stand on the SSH lab (sshd, stored keys, hosts).
target_link_libraries(app_commands_keys_tests PRIVATE zevrol_ssh_lab)
