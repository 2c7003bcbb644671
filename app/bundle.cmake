# The program's bundle on Linux: the application icon in the hicolor theme
# (and built into the program for its windows), the desktop entry, the
# AppStream metadata and the install rules. `cmake --install` puts only these
# and bin/zevrol under the prefix; the Debian package is app/package.cmake.

include(GNUInstallDirs)
set(zevrol_app_id org.zevrol.Zevrol)
set(zevrol_bundle_dir ${CMAKE_CURRENT_SOURCE_DIR}/bundle)
# One drawing for the page and the desktop.
set(zevrol_icon_svg ${PROJECT_SOURCE_DIR}/ui/public/app-icon.svg)
# The hicolor sizes plus 24, which the title bars of some desktops ask for.
set(zevrol_icon_sizes 16 24 32 48 64 128 256)
# The window's pictures: GTK drops a 256 px one from _NET_WM_ICON (seen under
# Xvfb), so that size is only the theme's.
set(zevrol_window_icon_sizes 16 24 32 48 64 128)

# --- The icon's pictures, rendered at build time ------------------------------
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(zevrol_icon_dir ${CMAKE_CURRENT_BINARY_DIR}/icons)
set(zevrol_icon_pngs "")
foreach(size IN LISTS zevrol_icon_sizes)
  add_custom_command(
    OUTPUT ${zevrol_icon_dir}/${size}.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${zevrol_icon_dir}
    COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${zevrol_icon_dir}/${size}.png
            ${zevrol_icon_svg}
    DEPENDS ${zevrol_icon_svg}
    COMMENT "Drawing the application icon at ${size} px"
    VERBATIM)
  list(APPEND zevrol_icon_pngs ${zevrol_icon_dir}/${size}.png)
endforeach()

set(zevrol_icon_cpp ${CMAKE_CURRENT_BINARY_DIR}/generated/app_icon_data.cpp)
add_custom_command(
  OUTPUT ${zevrol_icon_cpp}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${zevrol_icon_cpp} -DICON_DIR=${zevrol_icon_dir}
          "-DSIZES=${zevrol_window_icon_sizes}" -P ${zevrol_bundle_dir}/embed_icons.cmake
  DEPENDS ${zevrol_icon_pngs} ${zevrol_bundle_dir}/embed_icons.cmake
  COMMENT "Embedding the application icon"
  VERBATIM)
target_sources(zevrol_config PRIVATE ${zevrol_icon_cpp})

# --- Install ---------------------------------------------------------------------
install(TARGETS zevrol RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${zevrol_bundle_dir}/${zevrol_app_id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The metadata names the project's version as its newest release.
configure_file(${zevrol_bundle_dir}/${zevrol_app_id}.metainfo.xml.in
               ${CMAKE_CURRENT_BINARY_DIR}/bundle/${zevrol_app_id}.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/bundle/${zevrol_app_id}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${zevrol_icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${zevrol_app_id}.svg)
foreach(size IN LISTS zevrol_icon_sizes)
  install(FILES ${zevrol_icon_dir}/${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${zevrol_app_id}.png)
endforeach()
