# The system keychain over the Secret Service (libsecret). Its tests need a
# session bus with gnome-keyring: scripts/test-steps/25-keychain.sh runs them
# there; in a plain ctest run they skip.
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
file(GLOB ZEVROL_KEYCHAIN_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/keychain/secret_service/*.cpp)
add_library(zevrol_keychain STATIC ${ZEVROL_KEYCHAIN_SOURCES})
target_include_directories(zevrol_keychain PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(zevrol_keychain PUBLIC zevrol_core PRIVATE PkgConfig::LIBSECRET fmt::fmt)

if(TARGET zevrol_app_lib)
  target_link_libraries(zevrol_app_lib PUBLIC zevrol_keychain)
endif()

file(GLOB_RECURSE ZEVROL_KEYCHAIN_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/keychain/*.cpp)
if(ZEVROL_KEYCHAIN_TESTS AND NOT TARGET app_keychain_tests)
  add_executable(app_keychain_tests ${ZEVROL_KEYCHAIN_TESTS})
  target_link_libraries(app_keychain_tests PRIVATE zevrol_keychain zevrol_test_support GTest::gtest_main)
  gtest_discover_tests(app_keychain_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endif()
if(TARGET app_keychain_tests)
  target_link_libraries(app_keychain_tests PRIVATE zevrol_keychain PkgConfig::LIBSECRET)
endif()

# The key installer. Its body joins the command layer's library when that is
# in the build; its tests share the SSH tests' lab (sshd, stored keys, hosts).
set(ZEVROL_KEY_INSTALLER_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/src/commands/keys/key_installer.cpp)
if(NOT TARGET zevrol_app_lib)
  add_library(zevrol_key_installer STATIC ${ZEVROL_KEY_INSTALLER_SOURCES})
  target_include_directories(zevrol_key_installer PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(zevrol_key_installer PUBLIC zevrol_core)
  set(ZEVROL_KEY_INSTALLER_LIB zevrol_key_installer)
else()
  set(ZEVROL_KEY_INSTALLER_LIB zevrol_app_lib)
endif()
file(GLOB ZEVROL_KEY_INSTALL_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/key_install/*.cpp)
if(ZEVROL_KEY_INSTALL_TESTS AND NOT TARGET app_key_install_tests)
  add_executable(app_key_install_tests ${ZEVROL_KEY_INSTALL_TESTS})
  target_link_libraries(app_key_install_tests PRIVATE ${ZEVROL_KEY_INSTALLER_LIB} zevrol_test_support GTest::gtest_main)
  gtest_discover_tests(app_key_install_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endif()
if(TARGET app_key_install_tests)
  target_sources(app_key_install_tests PRIVATE ${PROJECT_SOURCE_DIR}/core/tests/ssh/ssh_test_support.cpp)
  target_include_directories(app_key_install_tests PRIVATE ${PROJECT_SOURCE_DIR}/core/tests/ssh)
endif()
