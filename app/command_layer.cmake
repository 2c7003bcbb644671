# The command layer's areas, lowest first. What each area may use is the
# whole rule of the layers (docs/decisions.md, "Layers of the command layer").
zevrol_area(app foundation LIBS zevrol_core zevrol_version nlohmann_json::nlohmann_json fmt::fmt spdlog::spdlog Threads::Threads)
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

# One test program per folder: app/tests/<area>/*.cpp becomes app_<area>_tests.
# The window's own tests (webview, e2e) build in desktop.cmake.
file(GLOB ZEVROL_APP_TEST_AREAS LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/tests
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/*)
foreach(area ${ZEVROL_APP_TEST_AREAS})
  if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests/${area} AND NOT area MATCHES "^(webview|e2e|support)$")
    file(GLOB_RECURSE area_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/${area}/*.cpp)
    if(area_sources)
      add_executable(app_${area}_tests ${area_sources})
      target_link_libraries(app_${area}_tests PRIVATE zevrol_app_lib zevrol_app_test_support GTest::gtest_main)
      gtest_discover_tests(app_${area}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
    endif()
  endif()
endforeach()

# The keychain tests reach libsecret and GIO themselves (a planted entry, a
# service that never answers).
if(TARGET app_keychain_tests)
  target_link_libraries(app_keychain_tests PRIVATE PkgConfig::LIBSECRET)
endif()
# The key installer's tests share the SSH tests' lab (sshd, stored keys, hosts).
if(TARGET app_key_install_tests)
  target_sources(app_key_install_tests PRIVATE ${PROJECT_SOURCE_DIR}/core/tests/ssh/ssh_test_support.cpp)
  target_include_directories(app_key_install_tests PRIVATE ${PROJECT_SOURCE_DIR}/core/tests/ssh)
endif()
