# Runs at install time (from python/CMakeLists.txt): puts the package loadkq where
# LOADKQ_PYTHON looks for packages under the install prefix, tells it where the libraries
# lie, and writes the loadkq command. Expects LOADKQ_PYTHON, LOADKQ_PACKAGE_SOURCE,
# LOADKQ_PACKAGE_STAGING, LOADKQ_LIBDIR and LOADKQ_BINDIR.

set(_prefix "${CMAKE_INSTALL_PREFIX}")

# The interpreter's own package folder under this prefix if it has one (Debian's
# /usr/lib/python3/dist-packages, /usr/local/lib/python3.X/dist-packages, the user site
# for ~/.local), else the standard layout for a prefix (lib/python3.X/site-packages).
set(_where [=[
import os, site, sys, sysconfig
prefix = os.path.abspath(sys.argv[1])
def inside(path):
    relative = os.path.relpath(os.path.abspath(path), prefix)
    return None if relative == os.pardir or relative.startswith(os.pardir + os.sep) else relative
found = []
for path in sys.path + [site.getusersitepackages()]:
    if path and os.path.basename(path) in ("site-packages", "dist-packages"):
        relative = inside(path)
        if relative is not None and relative.split(os.sep)[0] == "lib":
            found.append(relative)
if not found:
    layout = sysconfig.get_path("purelib", "posix_prefix", vars={"base": prefix, "platbase": prefix})
    found.append(os.path.relpath(layout, prefix))
print(found[0], end="")
]=])
execute_process(COMMAND "${LOADKQ_PYTHON}" -I -c "${_where}" "${_prefix}"
                OUTPUT_VARIABLE _site RESULT_VARIABLE _status)
if(NOT _status EQUAL 0 OR _site STREQUAL "")
  message(WARNING "Python package: not installed (${LOADKQ_PYTHON} could not name a package folder)")
  return()
endif()

if(IS_ABSOLUTE "${LOADKQ_LIBDIR}")
  set(_libdir "${LOADKQ_LIBDIR}")
else()
  set(_libdir "${_prefix}/${LOADKQ_LIBDIR}")
endif()
if(IS_ABSOLUTE "${LOADKQ_BINDIR}")
  set(_bindir "${LOADKQ_BINDIR}")
else()
  set(_bindir "${_prefix}/${LOADKQ_BINDIR}")
endif()
set(_package "${_prefix}/${_site}/loadkq")

file(INSTALL "${LOADKQ_PACKAGE_SOURCE}" DESTINATION "${_prefix}/${_site}"
     PATTERN "__pycache__" EXCLUDE PATTERN "*.pyc" EXCLUDE
     PATTERN "*.so" EXCLUDE PATTERN "*.so.*" EXCLUDE PATTERN "_libdir.py" EXCLUDE)

# Relative paths, so that the tree keeps working when it is moved or installed with DESTDIR.
file(RELATIVE_PATH _lib_from_package "${_package}" "${_libdir}")
file(RELATIVE_PATH _site_from_bin "${_bindir}" "${_prefix}/${_site}")
file(MAKE_DIRECTORY "${LOADKQ_PACKAGE_STAGING}")
file(WRITE "${LOADKQ_PACKAGE_STAGING}/_libdir.py"
"# Written by cmake --install: the folder of libLoadKq and libkq3, relative to this package.
LIBRARY_DIR = \"${_lib_from_package}\"
")
file(WRITE "${LOADKQ_PACKAGE_STAGING}/loadkq"
"#!${LOADKQ_PYTHON}
# The loadkq command, installed by cmake --install beside kq3.
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), \"${_site_from_bin}\"))
from loadkq.__main__ import main

sys.exit(main())
")
# The package's metadata, as pip would install it, so that importlib.metadata finds the
# xarray backend's entry point (pyproject.toml declares the same one).
file(STRINGS "${LOADKQ_PACKAGE_SOURCE}/__init__.py" _version_line REGEX "^__version__ = ")
string(REGEX REPLACE "^__version__ = \"([^\"]*)\".*" "\\1" _version "${_version_line}")
set(_dist_info "${LOADKQ_PACKAGE_STAGING}/loadkq-${_version}.dist-info")
file(REMOVE_RECURSE "${_dist_info}")
file(WRITE "${_dist_info}/METADATA"
"Metadata-Version: 2.1
Name: loadkq
Version: ${_version}
Summary: Measurement channels from .kq3 files through libLoadKq
Requires-Dist: numpy
")
file(WRITE "${_dist_info}/entry_points.txt"
"[console_scripts]
loadkq = loadkq.__main__:main

[xarray.backends]
loadkq = loadkq.xarray_backend:LoadKqBackendEntrypoint
")
file(WRITE "${_dist_info}/INSTALLER" "cmake\n")
file(WRITE "${_dist_info}/top_level.txt" "loadkq\n")
file(GLOB _old_dist_info "${_prefix}/${_site}/loadkq-*.dist-info")
if(_old_dist_info)
  file(REMOVE_RECURSE ${_old_dist_info})
endif()
file(INSTALL "${_dist_info}" DESTINATION "${_prefix}/${_site}")
file(INSTALL "${LOADKQ_PACKAGE_STAGING}/_libdir.py" DESTINATION "${_package}")
file(INSTALL "${LOADKQ_PACKAGE_STAGING}/loadkq" DESTINATION "${_bindir}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                      WORLD_READ WORLD_EXECUTE)
