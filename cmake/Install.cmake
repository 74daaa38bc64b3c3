# Installing trimlet as a desktop program, and packaging it (a .deb on Linux, an installer on
# Windows). The executable goes to bin/ (on Windows: the program folder itself) with
# appicon.ico beside it (the settings window takes its icon from its own folder); on Linux a
# desktop entry and the icon in the hicolor theme put the settings window into the desktop's
# application menu, on Windows the installer makes the Start-menu entry.
include(GNUInstallDirs)
if(WIN32)
  set(_bindir .)
else()
  set(_bindir ${CMAKE_INSTALL_BINDIR})
endif()

if(TARGET trimlet)
  install(TARGETS trimlet RUNTIME DESTINATION ${_bindir})
endif()

if(TARGET trimlet AND TARGET trimlet_icons)
  # A build run from its own folder finds its icon too.
  add_custom_target(trimlet_icon_beside ALL
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TRIMLET_ICON_DIR}/appicon.ico
            $<TARGET_FILE_DIR:trimlet>/appicon.ico
    DEPENDS trimlet_icons
    COMMENT "Placing appicon.ico beside trimlet")
  install(FILES ${TRIMLET_ICON_DIR}/appicon.ico DESTINATION ${_bindir})
  if(UNIX AND NOT APPLE)
    foreach(size 16 32 48 64 128 256)
      install(FILES ${TRIMLET_ICON_DIR}/${size}/trimlet.png
              DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
    install(FILES ${PROJECT_SOURCE_DIR}/dashboard/trimlet.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  endif()
endif()

set(CPACK_PACKAGE_NAME "ostrel-trimlet")
set(CPACK_PACKAGE_VENDOR "Ostrel")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Watches plot folders and crops every new PDF to its drawing plus a margin")
set(CPACK_PACKAGE_DESCRIPTION
    "Ostrel Trimlet watches the folders a CAD program's PDF plotter writes to. Once a new PDF\nhas arrived it sets every page's crop box to the drawing plus a margin, stamps a marker\nkeyword and writes the result beside the original. The settings window (trimlet) edits\nthe watched folders and starts and stops the background watcher (trimlet --watch).")
set(CPACK_PACKAGE_CONTACT "Ostrel Trimlet maintainers <trimlet@ostrel.invalid>")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  # A per-user NSIS installer from the project's own template (cmake/windows/NSIS.template.in),
  # a 64-bit one: a 32-bit installer needs the 32-bit half of Wine to be tested here.
  set(CPACK_GENERATOR "NSIS")
  set(CPACK_PACKAGE_INSTALL_DIRECTORY "Ostrel Trimlet")
  set(CPACK_PACKAGE_FILE_NAME "ostrel-trimlet-${PROJECT_VERSION}-setup")
  # Where `cpack -G NSIS` in the build folder writes it (the installer test uses it).
  set(TRIMLET_INSTALLER "${CMAKE_BINARY_DIR}/${CPACK_PACKAGE_FILE_NAME}.exe")
  set(CPACK_NSIS_MUI_ICON "${TRIMLET_ICON_DIR}/appicon.ico")
  set(CPACK_NSIS_MUI_UNIICON "${TRIMLET_ICON_DIR}/appicon.ico")
  list(PREPEND CMAKE_MODULE_PATH ${PROJECT_SOURCE_DIR}/cmake/windows)
else()
  set(CPACK_GENERATOR "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
  set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
  # Depends from the libraries the executable links (dpkg-shlibdeps).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # xdg-open opens the cropped PDFs and the activity log.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
endif()
include(CPack)
