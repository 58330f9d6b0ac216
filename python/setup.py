"""Builds the package with libLoadKq and libkq3 inside it, so that an installed copy needs
no environment variable.

The libraries are taken from $LOADKQ_LIBRARY_DIR (a relative one from where pip was run), else
from ../build/release/lib (the build folder of the README's quick start). Without them the package is built pure and looks for the libraries
on the system's library path when it is imported.
"""

import os
import shutil

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))
LIBRARIES = ("libLoadKq.so.0", "libkq3.so.0")  # the sonames; libLoadKq finds libkq3 beside it


def _has_libraries(folder):
    return all(os.path.exists(os.path.join(folder, name)) for name in LIBRARIES)


def library_dir():
    chosen = os.environ.get("LOADKQ_LIBRARY_DIR")
    if chosen:
        if os.path.isabs(chosen):
            bases = [""]
        else:
            # pip runs this file in the package's folder, not where the user typed the
            # command: a relative path is taken from there (the shell's PWD), then from the
            # source tree's top.
            bases = [base for base in (os.environ.get("PWD"), os.getcwd(),
                                       os.path.join(HERE, os.pardir)) if base]
        for base in bases:
            folder = os.path.join(base, chosen)
            if _has_libraries(folder):
                return os.path.abspath(folder)
        tried = ", ".join(os.path.abspath(os.path.join(base, chosen)) for base in bases)
        raise SystemExit(f"LOADKQ_LIBRARY_DIR={chosen}: {' and '.join(LIBRARIES)} not found "
                         f"(looked in {tried})")
    default = os.path.join(HERE, os.pardir, "build", "release", "lib")
    if _has_libraries(default):
        return default
    return None


class BuildWithLibraries(build_py):
    def run(self):
        super().run()
        source = library_dir()
        if source is None:
            print("loadkq: no libraries bundled (set LOADKQ_LIBRARY_DIR to the folder of "
                  "libLoadKq.so.0); the system's library path is searched at import")
            return
        target = os.path.join(self.build_lib, "loadkq")
        for name in LIBRARIES:
            # Copies the file a soname link points to, under the soname.
            shutil.copyfile(os.path.realpath(os.path.join(source, name)),
                            os.path.join(target, name))
            os.chmod(os.path.join(target, name), 0o755)


class PlatformDistribution(Distribution):
    """Tags the wheel for this platform when it carries the libraries."""

    def has_ext_modules(self):
        return library_dir() is not None


setup(cmdclass={"build_py": BuildWithLibraries}, distclass=PlatformDistribution)
