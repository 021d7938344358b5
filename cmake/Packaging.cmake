# Installing and packing the game. The build makes the runnable folder whole: VELDORAN/veldoran
# with VELDORAN/DataFiles/ (sprites under FontData/, the data files, the help file, Qt's Japanese
# texts, the updater TESSAVIK), the version file the updater compares with the site, the icon and
# a script that adds the game to the desktop's menu. `cmake --install` and the CPack archives
# (.tar.gz, .zip) hold that folder as the build delivered it; `cmake --install` also puts a menu
# entry and the icon under share/.
set(VELDORAN_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(VELDORAN_STAGE_DIR ${CMAKE_BINARY_DIR}/packaging)

# The version as the updater reads it: a number that compares as a number, 4.4.6 -> 4.46.
set(VELDORAN_VERSION_NUMBER "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}${PROJECT_VERSION_PATCH}")
file(WRITE ${VELDORAN_STAGE_DIR}/veldoran_ver.ini "${VELDORAN_VERSION_NUMBER}\r\n")

file(READ ${VELDORAN_PACKAGING_DIR}/veldoran.desktop.in VELDORAN_DESKTOP_TEMPLATE)
file(READ ${VELDORAN_PACKAGING_DIR}/veldoran-replay.xml VELDORAN_MIME_PACKAGE)
configure_file(${VELDORAN_PACKAGING_DIR}/add-to-menu.sh.in ${VELDORAN_STAGE_DIR}/add-to-menu.sh @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)

# Qt's Japanese texts for a machine without Debian's Qt translations: a copy of the installed Qt's
# own file in the data folder, where both programs look after the system's.
get_target_property(_qtpaths Qt6::qtpaths LOCATION)
execute_process(COMMAND ${_qtpaths} --query QT_INSTALL_TRANSLATIONS
                OUTPUT_VARIABLE _qt_translations OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
find_file(VELDORAN_QT_TRANSLATION qtbase_ja.qm PATHS ${_qt_translations} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)

# Every build puts the package's files into the runnable folder, so it runs and updates from
# where it was built exactly as from an unpacked archive.
set(_run_pairs
    "${VELDORAN_STAGE_DIR}/veldoran_ver.ini|${VELDORAN_RUN_DIR}/veldoran_ver.ini"
    "${VELDORAN_QT_TRANSLATION}|${VELDORAN_DATA_DIR}/qtbase_ja.qm")
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsDeploy.cmake)
  list(APPEND _run_pairs ${VELDORAN_WINDOWS_RUN_PAIRS})
elseif(LINUX)
  list(APPEND _run_pairs
       "${VELDORAN_PACKAGING_DIR}/veldoran.svg|${VELDORAN_RUN_DIR}/veldoran.svg"
       "${VELDORAN_STAGE_DIR}/add-to-menu.sh|${VELDORAN_RUN_DIR}/add-to-menu.sh")
endif()
set(_run_files)
foreach(pair ${_run_pairs})
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 _from)
  list(GET pair 1 _to)
  add_custom_command(OUTPUT ${_to} COMMAND ${CMAKE_COMMAND} -E copy ${_from} ${_to} DEPENDS ${_from} VERBATIM)
  list(APPEND _run_files ${_to})
endforeach()
add_custom_target(veldoran_package_files ALL DEPENDS ${_run_files})
veldoran_deliver(veldoran_package_files ${_run_files})

# veldoran_runnable: the runnable folder alone, the game and TESSAVIK with everything they read,
# without the site, the tests, the benchmarks or the tools nothing in the folder needs.
get_property(_delivering GLOBAL PROPERTY VELDORAN_DELIVERING_TARGETS)
add_custom_target(veldoran_runnable)
add_dependencies(veldoran_runnable ${_delivering})

# The delivered copy: exactly the files the targets above put into the runnable folder, copied
# anew whenever one changes, and nothing a run of the programs wrote beside them.
get_property(_delivered GLOBAL PROPERTY VELDORAN_DELIVERED_PATHS)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/delivered/files.txt CONTENT "$<JOIN:${_delivered},\n>\n")
add_custom_target(veldoran_delivered ALL
  COMMAND ${CMAKE_COMMAND} -DFROM=${VELDORAN_RUN_DIR} -DTO=${VELDORAN_DELIVERED_DIR}
          -DLIST=${CMAKE_BINARY_DIR}/delivered/files.txt -P ${PROJECT_SOURCE_DIR}/cmake/DeliveredCopy.cmake
  COMMENT "Copying the runnable folder as delivered to ${VELDORAN_DELIVERED_DIR}"
  VERBATIM)
add_dependencies(veldoran_delivered veldoran_runnable)

# The folder as delivered, so files the programs wrote while they ran from the build folder
# (settings, rankings, replays, downloaded lists, the generated page, the updater's downloads)
# stay out.
# Every file readable by all and only the two programs executable, whatever modes the build gave
# (a system-wide install is played by other users than the one who installed it).
install(DIRECTORY ${VELDORAN_DELIVERED_DIR} DESTINATION . COMPONENT game
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                              WORLD_READ WORLD_EXECUTE
        PATTERN "veldoran" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                       WORLD_READ WORLD_EXECUTE
        PATTERN "TESSAVIK" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                       WORLD_READ WORLD_EXECUTE
        PATTERN "add-to-menu.sh" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                             WORLD_READ WORLD_EXECUTE)

# The menu entry and the icon of an installed copy, filled with the prefix chosen at install time.
if(LINUX)
install(FILES ${VELDORAN_PACKAGING_DIR}/veldoran.svg DESTINATION share/icons/hicolor/scalable/apps
        COMPONENT menu)
# The replay file type, so the desktop opens a .RPL with the game.
install(FILES ${VELDORAN_PACKAGING_DIR}/veldoran-replay.xml DESTINATION share/mime/packages COMPONENT menu)
install(CODE "
  set(_dir \"\${CMAKE_INSTALL_PREFIX}/VELDORAN\")
  string(REPLACE \"%%DIR%%\" \"\${_dir}\" _entry [=[${VELDORAN_DESKTOP_TEMPLATE}]=])
  file(WRITE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications/veldoran.desktop\" \"\${_entry}\")
  message(STATUS \"Menu entry: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications/veldoran.desktop\")
" COMPONENT menu)
endif()

# The archives: the game component only, under the folder name VELDORAN/ itself.
set(CPACK_PACKAGE_NAME VELDORAN)
set(CPACK_PACKAGE_VENDOR VELDORAN)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "VELDORAN, a small action game at sea, with its updater TESSAVIK")
if(WIN32)
  set(CPACK_PACKAGE_FILE_NAME "VELDORAN-${PROJECT_VERSION}-Windows-${CMAKE_SYSTEM_PROCESSOR}")
  set(CPACK_GENERATOR ZIP)
elseif(LINUX)
  set(CPACK_PACKAGE_FILE_NAME "VELDORAN-${PROJECT_VERSION}-Linux-${CMAKE_SYSTEM_PROCESSOR}")
  set(CPACK_GENERATOR TGZ ZIP)
endif()
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};VELDORAN;game;/")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
