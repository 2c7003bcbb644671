# libssh for the program, the tests, the benchmarks and the fuzz targets, as
# the target Zevrol::libssh. Debian 12 has only 0.10, which lacks terminal
# modes, mlkem768x25519-sha256 and the session settings Zevrol needs, so by
# default libssh 0.12.2 is built here, static, from Debian's own source of it:
# the orig tarball of the source package libssh 0.12.2-1, fetched from the
# Debian archive the machine's apt sources name, checked against its SHA-256
# before it is unpacked and kept in the build folder (a second configure
# needs no network). -DZEVROL_SYSTEM_LIBSSH=ON takes an installed libssh of
# at least 0.12 instead; -DZEVROL_LIBSSH_TARBALL=<file> a tarball already at
# hand (it is checked the same way). One function of the built libssh is
# ours, channel_rcv_data, which copies output less (zevrol_libssh_patch.cmake).
#
# The includer may set ZEVROL_LIBSSH_C_FLAGS (for instance the sanitizer
# flags) before including this file; they are added to libssh's own.
option(ZEVROL_SYSTEM_LIBSSH "Use the installed libssh (at least 0.12) instead of building 0.12.2" OFF)

set(ZEVROL_LIBSSH_VERSION 0.12.2)
set(ZEVROL_LIBSSH_FILE libssh_${ZEVROL_LIBSSH_VERSION}.orig.tar.xz)
set(ZEVROL_LIBSSH_SHA256 49560f677d96e3706a904ac2de1116e25f3680937d51e5c92198fcba4a1c1e9f)
set(ZEVROL_LIBSSH_POOL_PATH pool/main/libs/libssh/${ZEVROL_LIBSSH_FILE})

if(ZEVROL_SYSTEM_LIBSSH)
  pkg_check_modules(LIBSSH REQUIRED IMPORTED_TARGET libssh>=0.12)
  add_library(Zevrol::libssh INTERFACE IMPORTED GLOBAL)
  target_link_libraries(Zevrol::libssh INTERFACE PkgConfig::LIBSSH)
  # An installed libssh reads a socket 4 KiB at a time (its MAX_BUF_SIZE).
  target_compile_definitions(Zevrol::libssh INTERFACE ZEVROL_LIBSSH_READ_SIZE=4096)
  return()
endif()

# The Debian archives apt reads from: the sites whose Release file says
# Origin and Label "Debian" (so not the security archive, whose pool holds
# only its own updates).
function(zevrol_debian_archives out)
  find_program(ZEVROL_APT_GET apt-get)
  if(NOT ZEVROL_APT_GET)
    message(FATAL_ERROR "libssh ${ZEVROL_LIBSSH_VERSION} comes from the Debian archive that apt names, "
      "but apt-get is missing. Pass -DZEVROL_LIBSSH_TARBALL=<path to ${ZEVROL_LIBSSH_FILE}> "
      "or -DZEVROL_SYSTEM_LIBSSH=ON.")
  endif()
  execute_process(
    COMMAND ${ZEVROL_APT_GET} indextargets --format "$(SITE) $(ORIGIN) $(LABEL)"
    OUTPUT_VARIABLE listed RESULT_VARIABLE status ERROR_QUIET)
  string(REPLACE "\n" ";" lines "${listed}")
  set(sites "")
  foreach(line ${lines})
    if(line MATCHES "^([^ ]+) Debian Debian$")
      list(APPEND sites ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES sites)
  if(NOT sites)
    message(FATAL_ERROR "libssh ${ZEVROL_LIBSSH_VERSION} comes from the Debian archive that apt names, "
      "but apt knows of none (apt-get indextargets lists no site with Origin and Label \"Debian\"). "
      "Run apt-get update, or pass -DZEVROL_LIBSSH_TARBALL=<path to ${ZEVROL_LIBSSH_FILE}>.")
  endif()
  set(${out} ${sites} PARENT_SCOPE)
endfunction()

# Stops the configure step before anything is unpacked from a file that is
# not the checked tarball; a bad download is not kept.
function(zevrol_check_libssh_tarball file origin)
  file(SHA256 ${file} actual)
  if(NOT actual STREQUAL ZEVROL_LIBSSH_SHA256)
    if(file MATCHES "[.]part$")
      file(REMOVE ${file})
    endif()
    message(FATAL_ERROR "${origin} is not Debian's ${ZEVROL_LIBSSH_FILE}: its SHA-256 is "
      "${actual}, expected ${ZEVROL_LIBSSH_SHA256}. Nothing was unpacked.")
  endif()
endfunction()

set(ZEVROL_LIBSSH_ROOT ${CMAKE_BINARY_DIR}/libssh-${ZEVROL_LIBSSH_VERSION})
set(ZEVROL_LIBSSH_TARBALL "" CACHE FILEPATH "Debian's ${ZEVROL_LIBSSH_FILE}, when it is already at hand")
if(ZEVROL_LIBSSH_TARBALL)
  set(tarball ${ZEVROL_LIBSSH_TARBALL})
else()
  set(tarball ${ZEVROL_LIBSSH_ROOT}/download/${ZEVROL_LIBSSH_FILE})
endif()
if(NOT EXISTS ${tarball})
  zevrol_debian_archives(sites)
  set(partial ${tarball}.part)
  set(tried "")
  foreach(site ${sites})
    string(REGEX REPLACE "/+$" "" site "${site}")
    set(url ${site}/${ZEVROL_LIBSSH_POOL_PATH})
    message(STATUS "Fetching ${url}")
    file(DOWNLOAD ${url} ${partial} STATUS status TIMEOUT 300 INACTIVITY_TIMEOUT 60)
    list(GET status 0 code)
    if(code EQUAL 0)
      zevrol_check_libssh_tarball(${partial} ${url})
      file(RENAME ${partial} ${tarball})
      break()
    endif()
    list(GET status 1 reason)
    list(APPEND tried "${url}: ${reason}")
    file(REMOVE ${partial})
  endforeach()
  if(NOT EXISTS ${tarball})
    string(REPLACE ";" "\n  " tried "${tried}")
    message(FATAL_ERROR "Could not fetch ${ZEVROL_LIBSSH_FILE}:\n  ${tried}")
  endif()
endif()
zevrol_check_libssh_tarball(${tarball} ${tarball})

include(ExternalProject)
set(install_dir ${ZEVROL_LIBSSH_ROOT}/install)
set(library ${install_dir}/lib/libssh.a)
# libssh reads a socket at most MAX_BUF_SIZE bytes per readiness (4 KiB by
# default, one poll and one recv each): 64 KiB reads take a sixteenth of the
# system calls for bulk output. The connection loop is told the size, as it
# reads again only after a read that filled it.
set(ZEVROL_LIBSSH_READ_SIZE 65536)
string(STRIP "${CMAKE_C_FLAGS} ${ZEVROL_LIBSSH_C_FLAGS} -DMAX_BUF_SIZE=${ZEVROL_LIBSSH_READ_SIZE}" c_flags)
set(launcher "")
if(CMAKE_C_COMPILER_LAUNCHER)
  set(launcher -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER})
endif()
# libssh's own build runs beside the outer one, which can't share its job
# slots: it takes ZEVROL_JOBS (scripts/test.sh sets it), else every core.
if(DEFINED ENV{ZEVROL_JOBS})
  set(jobs $ENV{ZEVROL_JOBS})
else()
  cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
endif()
set(ZEVROL_LIBSSH_JOBS ${jobs} CACHE STRING "Parallel jobs of libssh's own build")
# Only what Zevrol uses: the client, and the server part because
# ssh_send_keepalive is built only with it.
ExternalProject_Add(zevrol_libssh_build
  URL ${tarball}
  URL_HASH SHA256=${ZEVROL_LIBSSH_SHA256}
  DOWNLOAD_EXTRACT_TIMESTAMP ON
  PATCH_COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=<SOURCE_DIR>
    -DREPLACEMENT=${CMAKE_CURRENT_LIST_DIR}/libssh/channel_rcv_data.c
    -P ${CMAKE_CURRENT_LIST_DIR}/zevrol_libssh_patch.cmake
  PREFIX ${ZEVROL_LIBSSH_ROOT}
  INSTALL_DIR ${install_dir}
  CMAKE_ARGS
    -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>
    -DCMAKE_INSTALL_LIBDIR=lib
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
    -DCMAKE_C_FLAGS=${c_flags}
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON
    ${launcher}
    -DBUILD_SHARED_LIBS=OFF
    -DWITH_EXAMPLES=OFF
    -DUNIT_TESTING=OFF
    -DCLIENT_TESTING=OFF
    -DWITH_GSSAPI=OFF
    -DWITH_PCAP=OFF
    -DWITH_SERVER=ON
    -DWITH_ZLIB=ON
  # Built and installed in one step, the step that names the library: ninja
  # checks a step's byproducts once it has run, so a library installed by a
  # later step would leave our programs linked to the old one until the next
  # build.
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> -j ${ZEVROL_LIBSSH_JOBS}
    COMMAND ${CMAKE_COMMAND} --install <BINARY_DIR>
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${library}
  USES_TERMINAL_BUILD OFF)
ExternalProject_Add_StepDependencies(zevrol_libssh_build patch
  ${CMAKE_CURRENT_LIST_DIR}/zevrol_libssh_patch.cmake ${CMAKE_CURRENT_LIST_DIR}/libssh/channel_rcv_data.c)

find_package(ZLIB REQUIRED)
file(MAKE_DIRECTORY ${install_dir}/include)
add_library(Zevrol::libssh STATIC IMPORTED GLOBAL)
set_target_properties(Zevrol::libssh PROPERTIES
  IMPORTED_LOCATION ${library}
  INTERFACE_INCLUDE_DIRECTORIES ${install_dir}/include
  INTERFACE_COMPILE_DEFINITIONS "LIBSSH_STATIC=1;ZEVROL_LIBSSH_READ_SIZE=${ZEVROL_LIBSSH_READ_SIZE}")
target_link_libraries(Zevrol::libssh INTERFACE PkgConfig::OPENSSL ZLIB::ZLIB Threads::Threads)
add_dependencies(Zevrol::libssh zevrol_libssh_build)
