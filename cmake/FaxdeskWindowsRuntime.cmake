# The DLLs a Windows build needs beside its executables: Qt's libraries and
# plugins from the Windows libraries' cache (FAXDESK_WIN_DEPS), and the
# compiler's runtime. Copied into the build's bin/ folder, so the programs and
# tests run there as they are, and installed beside the program.

set(faxdesk_qt_dlls Core Gui Widgets Network)
list(TRANSFORM faxdesk_qt_dlls PREPEND ${FAXDESK_WIN_DEPS}/bin/Qt6)
list(TRANSFORM faxdesk_qt_dlls APPEND .dll)
# Qt Test: the tests' only, copied but not installed.
set(faxdesk_qt_test_dlls)
if(FAXDESK_BUILD_TESTS)
  set(faxdesk_qt_test_dlls ${FAXDESK_WIN_DEPS}/bin/Qt6Test.dll)
endif()

# Plugins by folder: the Windows platform, the offscreen one for tests and
# screenshots, the native style, and the image formats the windows read.
set(faxdesk_qt_plugins
  platforms/qwindows.dll platforms/qoffscreen.dll
  styles/qwindowsvistastyle.dll
  imageformats/qico.dll imageformats/qjpeg.dll imageformats/qgif.dll)

set(faxdesk_runtime_dlls)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "The compiler's runtime ${dll} was not found (${path})")
  endif()
  list(APPEND faxdesk_runtime_dlls ${path})
endforeach()

set(faxdesk_copy_commands
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${faxdesk_qt_dlls} ${faxdesk_qt_test_dlls}
          ${faxdesk_runtime_dlls} ${CMAKE_BINARY_DIR}/bin)
set(faxdesk_plugin_folders)
foreach(plugin ${faxdesk_qt_plugins})
  get_filename_component(folder ${plugin} DIRECTORY)
  list(APPEND faxdesk_copy_commands
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin/${folder}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${FAXDESK_WIN_DEPS}/plugins/${plugin}
            ${CMAKE_BINARY_DIR}/bin/${folder})
  install(FILES ${FAXDESK_WIN_DEPS}/plugins/${plugin} DESTINATION ${folder})
endforeach()
add_custom_target(faxdesk_windows_runtime ALL ${faxdesk_copy_commands}
  COMMENT "Copying Qt's and the compiler's DLLs next to the executables")
install(FILES ${faxdesk_qt_dlls} ${faxdesk_runtime_dlls} DESTINATION .)

# Qt's own texts (the standard buttons, the file dialog) in each language the
# program ships a translation file for: Debian's qtbase_<code>.qm (package
# qt6-translations-l10n), files that are the same on every system. The program
# looks for them in its translations\ folder (core/language.cpp).
file(GLOB faxdesk_languages RELATIVE ${PROJECT_SOURCE_DIR}/data/translations
     ${PROJECT_SOURCE_DIR}/data/translations/*.ini)
set(faxdesk_qt_translations)
foreach(ini ${faxdesk_languages})
  get_filename_component(code ${ini} NAME_WE)
  set(qm /usr/share/qt6/translations/qtbase_${code}.qm)
  if(EXISTS ${qm})
    list(APPEND faxdesk_qt_translations ${qm})
  else()
    message(WARNING "${qm} is missing (package qt6-translations-l10n): "
                    "the Windows program shows Qt's own texts in English")
  endif()
endforeach()
if(faxdesk_qt_translations)
  add_custom_target(faxdesk_windows_qt_translations ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin/translations
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${faxdesk_qt_translations}
            ${CMAKE_BINARY_DIR}/bin/translations
    COMMENT "Copying Qt's translations next to the executables")
  install(FILES ${faxdesk_qt_translations} DESTINATION translations)
endif()
