# What the Windows programs need beside them, as "<from>|<to>" pairs for the runnable folder
# (VELDORAN_WINDOWS_RUN_PAIRS): the Qt libraries and the plug-ins the game loads, the compiler's
# run-time libraries, and the IPA fonts with their licence, which Windows lacks.

# Qt's libraries beside the two programs; its plug-ins in the folders Qt looks for beside them.
set(_qt_files)
foreach(target Qt6::Core Qt6::Gui Qt6::Widgets)
  get_target_property(_file ${target} LOCATION)
  get_filename_component(_name ${_file} NAME)
  list(APPEND _qt_files "${_file}|${VELDORAN_RUN_DIR}/${_name}")
endforeach()
foreach(plugin
    "Qt6::QWindowsIntegrationPlugin|platforms"
    "Qt6::QWindowsVistaStylePlugin|styles"
    "Qt6::QGifPlugin|imageformats"
    "Qt6::QJpegPlugin|imageformats")
  string(REPLACE "|" ";" plugin "${plugin}")
  list(GET plugin 0 _target)
  list(GET plugin 1 _folder)
  get_target_property(_file ${_target} LOCATION)
  get_filename_component(_name ${_file} NAME)
  list(APPEND _qt_files "${_file}|${VELDORAN_RUN_DIR}/${_folder}/${_name}")
endforeach()

# The MinGW run-time the programs and Qt are linked against.
set(_runtime_files)
foreach(name libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
                  OUTPUT_VARIABLE _file OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  if(NOT IS_ABSOLUTE "${_file}" OR NOT EXISTS "${_file}")
    message(FATAL_ERROR "The compiler does not know where ${name} lies")
  endif()
  file(REAL_PATH ${_file} _file)
  list(APPEND _runtime_files "${_file}|${VELDORAN_RUN_DIR}/${name}")
endforeach()

# The game's windows name the IPA Gothic fonts; the program loads the shipped ones at start.
set(_fonts ${VELDORAN_DATA_DIR}/ipafont)
find_file(VELDORAN_IPA_GOTHIC ipag.ttf PATHS /usr/share/fonts/opentype/ipafont-gothic NO_DEFAULT_PATH REQUIRED)
find_file(VELDORAN_IPA_PGOTHIC ipagp.ttf PATHS /usr/share/fonts/opentype/ipafont-gothic NO_DEFAULT_PATH REQUIRED)
find_file(VELDORAN_IPA_LICENCE copyright PATHS /usr/share/doc/fonts-ipafont-gothic NO_DEFAULT_PATH REQUIRED)

set(VELDORAN_WINDOWS_RUN_PAIRS ${_qt_files} ${_runtime_files}
    "${VELDORAN_IPA_GOTHIC}|${_fonts}/ipag.ttf"
    "${VELDORAN_IPA_PGOTHIC}|${_fonts}/ipagp.ttf"
    "${VELDORAN_IPA_LICENCE}|${_fonts}/IPA_Font_License.txt")
