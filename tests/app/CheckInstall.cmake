# Installs the build tree into a scratch prefix and checks what the desktop
# needs to find and start the program.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

foreach(path bin/sorvanel share/applications/sorvanel.desktop share/icons/hicolor/scalable/apps/sorvanel.svg)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
if(NOT IS_DIRECTORY "${PREFIX}/bin" OR IS_DIRECTORY "${PREFIX}/bin/sorvanel")
  message(FATAL_ERROR "bin/sorvanel is not a program")
endif()

file(READ "${PREFIX}/share/applications/sorvanel.desktop" entry)
foreach(line "[Desktop Entry]" "Type=Application" "Name=Sorvanel" "Comment=" "Exec=sorvanel" "Icon=sorvanel"
             "Categories=Education;Science;")
  string(FIND "${entry}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the desktop entry lacks '${line}'")
  endif()
endforeach()

file(READ "${PREFIX}/share/icons/hicolor/scalable/apps/sorvanel.svg" icon)
string(FIND "${icon}" "<svg" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the icon is not an SVG picture")
endif()
file(REMOVE_RECURSE "${PREFIX}")
