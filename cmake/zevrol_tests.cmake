# Test programs named after the areas they test:
#   zevrol_test_programs(<folder> PREFIX <prefix> SKIP <regex> LIBS <targets>)
# makes one program of each folder under <folder> that holds .cpp files of
# its own (not those of its sub-folders, which are programs of their own):
# <folder>/ssh/terminal/*.cpp becomes <prefix>ssh_terminal_tests. Folders
# whose path matches SKIP (support code, what builds elsewhere) are left out.
function(zevrol_test_programs folder)
  cmake_parse_arguments(TESTS "" "PREFIX;SKIP" "LIBS" ${ARGN})
  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${folder} ${folder}/*.cpp)
  set(areas "")
  foreach(file ${files})
    get_filename_component(area ${file} DIRECTORY)
    if(area AND NOT area MATCHES "${TESTS_SKIP}")
      list(APPEND areas ${area})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES areas)
  foreach(area ${areas})
    string(REPLACE "/" "_" name "${TESTS_PREFIX}${area}_tests")
    file(GLOB sources CONFIGURE_DEPENDS ${folder}/${area}/*.cpp)
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${TESTS_LIBS} GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endforeach()
endfunction()
