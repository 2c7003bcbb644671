# Areas: the layers of a source tree (core/src, app/src) as libraries the
# build enforces. A tree is declared once:
#   zevrol_area_tree(<tree> SRC <folder> PREFIX <target prefix>)
# then each area, lowest first, below the last area it uses:
#   zevrol_area(<tree> <folder> [OWN_FILES] USES <areas> LIBS <targets> EXCLUDE <files>)
# <folder> becomes <prefix>_<folder> ("/" as "_"). It compiles against an
# include folder of its own that holds a link to its folder and, through its
# USES (and what those use in turn), those of the areas below; so an include
# that crosses the layers the wrong way fails to compile: "No such file".
# Its sources are every .cpp under the folder but those of areas declared
# inside it before it and the EXCLUDE ones (relative to the folder). With
# OWN_FILES (a folder whose sub-folders are areas declared after it) only
# the folder's own files count, and each of its headers gets a link of its
# own. zevrol_area_check(<tree>) then stops the configure step on a file
# that belongs to no area.

function(zevrol_area_tree tree)
  cmake_parse_arguments(TREE "" "SRC;PREFIX" "" ${ARGN})
  set_property(GLOBAL PROPERTY ZEVROL_TREE_${tree}_SRC ${TREE_SRC})
  set_property(GLOBAL PROPERTY ZEVROL_TREE_${tree}_PREFIX ${TREE_PREFIX})
  set_property(GLOBAL PROPERTY ZEVROL_TREE_${tree}_AREAS "")
  set_property(GLOBAL PROPERTY ZEVROL_TREE_${tree}_OWN_FILES "")
endfunction()

# "ssh/auth" -> "zv_ssh_auth".
function(zevrol_area_target out tree folder)
  get_property(prefix GLOBAL PROPERTY ZEVROL_TREE_${tree}_PREFIX)
  string(REPLACE "/" "_" name "${folder}")
  set(${out} ${prefix}_${name} PARENT_SCOPE)
endfunction()

function(zevrol_area tree folder)
  cmake_parse_arguments(AREA "OWN_FILES" "" "USES;LIBS;EXCLUDE" ${ARGN})
  get_property(src GLOBAL PROPERTY ZEVROL_TREE_${tree}_SRC)
  get_property(declared GLOBAL PROPERTY ZEVROL_TREE_${tree}_AREAS)
  zevrol_area_target(target ${tree} ${folder})
  set(include_root ${CMAKE_CURRENT_BINARY_DIR}/areas/${target})
  if(AREA_OWN_FILES)
    file(MAKE_DIRECTORY ${include_root}/${folder})
    file(GLOB headers CONFIGURE_DEPENDS ${src}/${folder}/*.hpp)
    foreach(header ${headers})
      get_filename_component(header_name ${header} NAME)
      file(CREATE_LINK ${header} ${include_root}/${folder}/${header_name} SYMBOLIC)
    endforeach()
    file(GLOB sources CONFIGURE_DEPENDS ${src}/${folder}/*.cpp)
    set_property(GLOBAL APPEND PROPERTY ZEVROL_TREE_${tree}_OWN_FILES ${folder})
  else()
    get_filename_component(parent ${include_root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${src}/${folder} ${include_root}/${folder} SYMBOLIC)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${src}/${folder}/*.cpp)
    foreach(inner ${declared})
      string(FIND "${inner}" "${folder}/" at)
      if(at EQUAL 0)
        list(FILTER sources EXCLUDE REGEX "^${src}/${inner}/")
      endif()
    endforeach()
    foreach(excluded ${AREA_EXCLUDE})
      list(REMOVE_ITEM sources ${src}/${folder}/${excluded})
    endforeach()
  endif()
  set(uses "")
  foreach(used ${AREA_USES})
    zevrol_area_target(used_target ${tree} ${used})
    if(NOT used IN_LIST declared)
      message(FATAL_ERROR "area ${folder} of ${src} uses ${used}, which is declared after it or not at all")
    endif()
    list(APPEND uses ${used_target})
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${include_root})
    target_link_libraries(${target} PUBLIC ${uses} ${AREA_LIBS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${include_root})
    target_link_libraries(${target} INTERFACE ${uses} ${AREA_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY ZEVROL_TREE_${tree}_AREAS ${folder})
endfunction()

# The areas of a tree, lowest first.
function(zevrol_area_list out tree)
  get_property(declared GLOBAL PROPERTY ZEVROL_TREE_${tree}_AREAS)
  set(${out} ${declared} PARENT_SCOPE)
endfunction()

# A file belongs to the deepest area whose folder holds it; an OWN_FILES
# area holds only the files directly in its folder.
function(zevrol_area_check tree)
  get_property(src GLOBAL PROPERTY ZEVROL_TREE_${tree}_SRC)
  get_property(declared GLOBAL PROPERTY ZEVROL_TREE_${tree}_AREAS)
  get_property(own_files GLOBAL PROPERTY ZEVROL_TREE_${tree}_OWN_FILES)
  file(GLOB_RECURSE all_files CONFIGURE_DEPENDS ${src}/*.cpp ${src}/*.hpp)
  foreach(path ${all_files})
    file(RELATIVE_PATH relative ${src} ${path})
    get_filename_component(folder ${relative} DIRECTORY)
    set(owner "")
    foreach(area ${declared})
      string(FIND "${folder}/" "${area}/" at)
      string(LENGTH "${area}" length)
      string(LENGTH "${owner}" owner_length)
      if(at EQUAL 0 AND length GREATER owner_length)
        set(owner ${area})
      endif()
    endforeach()
    if(owner STREQUAL "" OR (owner IN_LIST own_files AND NOT folder STREQUAL owner))
      message(FATAL_ERROR "${relative} of ${src} is in no area: add zevrol_area(${tree} ${folder} USES ...)")
    endif()
  endforeach()
endfunction()

# zevrol_area_refuses(<tree> <folder> <header>...): a test per header that
# proves it is out of the area's reach: a file compiled as the area compiles
# its own, holding only `#include "<header>"`, must fail with "No such file".
# The files are built by the tests alone (never by the normal build); the
# tests take turns, since each runs the build tool in the build folder.
function(zevrol_area_refuses tree folder)
  zevrol_area_target(target ${tree} ${folder})
  foreach(header ${ARGN})
    string(MAKE_C_IDENTIFIER "${header}" id)
    set(name ${target}_refuses_${id})
    set(source ${CMAKE_CURRENT_BINARY_DIR}/area_checks/${name}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n")
    add_library(${name} OBJECT EXCLUDE_FROM_ALL ${source})
    target_link_libraries(${name} PRIVATE ${target})
    add_test(NAME AreaRule.${folder}_refuses_${header}
      COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target ${name})
    string(REPLACE "." "\\." pattern "${header}: No such file or directory")
    set_tests_properties(AreaRule.${folder}_refuses_${header} PROPERTIES
      PASS_REGULAR_EXPRESSION "${pattern}" RESOURCE_LOCK zevrol_build_folder TIMEOUT 120)
  endforeach()
endfunction()
