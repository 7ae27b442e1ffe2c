# The Debian package of the whole install (cpack -G DEB in the build
# folder): the programs, their manual pages, the window's desktop entry and
# icon, and the Python package for Debian's own python3 in
# /usr/lib/python3/dist-packages. The libraries it needs come from the
# shared libraries the programs link (dpkg-shlibdeps); the module adds the
# interpreter it was built for and numpy.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sorvanel)
set(CPACK_PACKAGE_VENDOR "The Sorvanel developers")
set(CPACK_PACKAGE_CONTACT "${SORVANEL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "simulation of cluster growth on a square grid")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "A cluster grows on a square grid from one developed cell: every step a
potential field diffuses in from a far field around it, and the frontier
cell with the largest potential plus a random term develops. Cells may age
and die again.

The package holds the window sorvanel, the batch runner sorvanel-batch,
the parameter sweep sorvanel-sweep (resumable, in parts on many machines,
with its tables and plots) and the Python 3 module sorvanel.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The Python package's folder is chosen from the install prefix when
# installing, so the package's files are installed with /usr as the prefix.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(SORVANEL_PYTHON_MODULE)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "python3 (>= ${SORVANEL_PYTHON_VERSION}), python3 (<< ${SORVANEL_PYTHON_NEXT_VERSION}), python3-numpy")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-tqdm, python3-pandas, python3-matplotlib")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-distributed, parallel, slurm-client")
else()
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "parallel, slurm-client")
endif()
include(CPack)
