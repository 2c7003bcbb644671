# The command layer: every command, the application state, the prompts and
# the keychain seam, as a library with no window in it.
file(GLOB_RECURSE ZEVROL_APP_LIB_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/src/lib/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/state/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/prompts/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/error/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/commands/*.cpp)
# The keychain seam only: the Secret Service implementation below it is a
# library of its own (keychain.cmake).
file(GLOB ZEVROL_APP_KEYCHAIN_SEAM CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/keychain/*.cpp)
list(APPEND ZEVROL_APP_LIB_SOURCES ${ZEVROL_APP_KEYCHAIN_SEAM})
add_library(zevrol_app_lib STATIC ${ZEVROL_APP_LIB_SOURCES})
target_include_directories(zevrol_app_lib PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(zevrol_app_lib PUBLIC zevrol_core)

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
