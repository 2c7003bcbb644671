# The system keychain over the Secret Service (libsecret), a library below
# the command layer's keychain seam. Its tests need a session bus with
# gnome-keyring: scripts/test-steps/25-keychain.sh runs them there; in a plain
# ctest run they skip.
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
file(GLOB ZEVROL_KEYCHAIN_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/keychain/secret_service/*.cpp)
add_library(zevrol_keychain STATIC ${ZEVROL_KEYCHAIN_SOURCES})
target_include_directories(zevrol_keychain PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(zevrol_keychain PUBLIC zevrol_core PRIVATE PkgConfig::LIBSECRET fmt::fmt)
target_link_libraries(zevrol_app_lib PUBLIC zevrol_keychain)

# The test programs come from command_layer.cmake's loop over app/tests.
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
