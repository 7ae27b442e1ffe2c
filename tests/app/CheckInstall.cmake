# Installs the build tree into a scratch prefix and checks what the desktop
# needs to find and start the program, the three programs with their manual
# pages, and the Python package where that prefix's interpreter looks.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

foreach(path bin/sorvanel share/applications/sorvanel.desktop share/icons/hicolor/scalable/apps/sorvanel.svg
             bin/sorvanel-batch bin/sorvanel-sweep share/man/man1/sorvanel.1.gz share/man/man1/sorvanel-batch.1.gz
             share/man/man1/sorvanel-sweep.1.gz share/metainfo/org.sorvanel.sorvanel.metainfo.xml)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
if(NOT IS_DIRECTORY "${PREFIX}/bin" OR IS_DIRECTORY "${PREFIX}/bin/sorvanel")
  message(FATAL_ERROR "bin/sorvanel is not a program")
endif()

file(READ "${PREFIX}/share/applications/sorvanel.desktop" entry)
foreach(line "[Desktop Entry]" "Type=Application" "Name=Sorvanel" "Comment=" "Exec=sorvanel" "Icon=sorvanel"
             "Categories=Science;Physics;")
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
# Each program answers from the prefix, its licence under its version, and
# its page renders with every option its --help names and the sections a
# manual needs.
include(${CMAKE_CURRENT_LIST_DIR}/../package/ManualCheck.cmake)
foreach(program sorvanel sorvanel-batch sorvanel-sweep)
  check_program_manual("${PREFIX}/bin/${program}" "${PREFIX}/share/man/man1/${program}.1.gz")
endforeach()

# The Python package, with its stub and marker, imports from the prefix.
if(PYTHON)
  file(GLOB package "${PREFIX}/lib/python3*/dist-packages/sorvanel" "${PREFIX}/lib/python3*/site-packages/sorvanel")
  list(LENGTH package found)
  if(NOT found EQUAL 1)
    message(FATAL_ERROR "not installed once: the Python package sorvanel (found '${package}')")
  endif()
  foreach(file __init__.py __init__.pyi py.typed)
    if(NOT EXISTS "${package}/${file}")
      message(FATAL_ERROR "not installed: ${package}/${file}")
    endif()
  endforeach()
  get_filename_component(packages "${package}" DIRECTORY)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "PYTHONPATH=${packages}" PYTHONDONTWRITEBYTECODE=1
                          ${PYTHON} -c "import sorvanel, sys; print(sorvanel.__file__); print(sorvanel.__version__); print(sorvanel.run(1, steps=20).developed)"
                  OUTPUT_VARIABLE imported RESULT_VARIABLE result ERROR_VARIABLE error)
  if(NOT result EQUAL 0 OR NOT imported MATCHES "^${package}/__init__.py\n${VERSION}\n21\n$")
    message(FATAL_ERROR "the installed module did not import and run from ${packages}: ${imported}${error}")
  endif()
endif()
file(REMOVE_RECURSE "${PREFIX}")
