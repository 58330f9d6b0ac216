"""The package as users get it: installed by cmake --install or by pip, then imported and run
with no environment variable."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

import loadkq

SOURCE = pathlib.Path(__file__).resolve().parents[1]
EXAMPLE = SOURCE.parent / "examples" / "example.kq3"
BUILD = os.environ.get("LOADKQ_TEST_BUILD_DIR")
CMAKE = os.environ.get("LOADKQ_TEST_CMAKE", "cmake")

needs_build = pytest.mark.skipif(not BUILD, reason="needs LOADKQ_TEST_BUILD_DIR (run by ctest)")

# Reads the example through the package and prints where it came from.
PROBE = ("import loadkq, sys; d = loadkq.load(sys.argv[1], ['Belt Force']); "
         "print(loadkq.__file__); print(loadkq.version(), d['Belt Force'].size)")

ENTRY_POINT_PROBE = ("from importlib.metadata import entry_points; "
                     "print(*[e.value for e in entry_points(group='xarray.backends') "
                     "if e.name == 'loadkq'])")


def clean_environment(home):
    """No LOADKQ_*, no PYTHONPATH: only what a fresh shell has (and a sanitizer runtime)."""
    keep = {"PATH": "/usr/bin:/bin", "HOME": str(home), "LANG": "C.UTF-8",
            "PYTHONDONTWRITEBYTECODE": "1", "MPLBACKEND": "Agg"}
    for name in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS"):
        if name in os.environ:
            keep[name] = os.environ[name]
    return keep


def run(command, environment, cwd):
    finished = subprocess.run(command, env=environment, cwd=cwd, capture_output=True,
                              text=True, timeout=300)
    assert finished.returncode == 0, f"{command}\n{finished.stdout}\n{finished.stderr}"
    return finished.stdout


def test_version():
    assert re.fullmatch(r"\d+\.\d+\.\d+", loadkq.__version__)
    assert loadkq.__version__ == loadkq.version()
    assert (SOURCE / "loadkq" / "py.typed").exists()


@needs_build
def test_cmake_install_needs_no_environment(tmp_path):
    # Installed into ~/.local the package lands in the user's site folder, which the
    # interpreter searches by itself.
    home = tmp_path / "home"
    home.mkdir()
    environment = clean_environment(home)
    run([CMAKE, "--install", BUILD, "--prefix", str(home / ".local")], environment, tmp_path)
    printed = run([sys.executable, "-c", PROBE, str(EXAMPLE)], environment, tmp_path)
    where, numbers = printed.splitlines()
    assert where.startswith(str(home / ".local" / "lib"))
    assert numbers == f"{loadkq.version()} 1000"
    listing = run([str(home / ".local" / "bin" / "loadkq"), "info", str(EXAMPLE)],
                  environment, tmp_path)
    assert "12 channels" in listing and "Cabin Temperature" in listing
    # The metadata is installed too: xarray finds the backend through it.
    assert run([sys.executable, "-c", ENTRY_POINT_PROBE], environment, tmp_path).strip() == \
        "loadkq.xarray_backend:LoadKqBackendEntrypoint"


# How the package gets to pip: an absolute LOADKQ_LIBRARY_DIR; a relative one typed in a
# shell elsewhere than the package's folder (the README's command); a wheel built offline
# with `pip wheel`, then installed.
PIP_ROUTES = ["absolute", "relative from the shell", "wheel"]


@needs_build
@pytest.mark.parametrize("route", PIP_ROUTES)
def test_pip_install_offline_carries_the_libraries(tmp_path, route):
    if not shutil.which("pip3") and subprocess.run(
            [sys.executable, "-m", "pip", "--version"], capture_output=True).returncode:
        pytest.skip("pip is not installed")
    if route != "absolute" and os.environ.get("LOADKQ_TEST_SANITIZED"):
        pytest.skip("the other routes carry the same libraries: run in the plain build")
    environment = clean_environment(tmp_path)
    environment.update(PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
    # A copy, so that the build leaves nothing in the source tree.
    source = tmp_path / "python"
    shutil.copytree(SOURCE, source, ignore=shutil.ignore_patterns(
        "tests", "build", "*.egg-info", "__pycache__"))
    venv = tmp_path / "venv"
    python = str(venv / "bin" / "python")
    # pip comes from the system's site folder: no ensurepip needed.
    run([sys.executable, "-m", "venv", "--system-site-packages", "--without-pip", str(venv)],
        environment, tmp_path)
    libraries = os.path.abspath(os.path.join(BUILD, "lib"))
    if route == "absolute":
        run([python, "-m", "pip", "install", "-q", "--no-build-isolation", str(source)],
            dict(environment, LOADKQ_LIBRARY_DIR=libraries), tmp_path)
    elif route == "relative from the shell":
        relative = os.path.relpath(libraries, tmp_path)
        run(["/bin/sh", "-c", f"cd '{tmp_path}' && LOADKQ_LIBRARY_DIR='{relative}' "
             f"'{python}' -m pip install -q --no-build-isolation ./python"],
            environment, "/")
    else:
        run([python, "-m", "pip", "wheel", "-q", "--no-deps", "--no-build-isolation", "-w",
             str(tmp_path / "dist"), str(source)],
            dict(environment, LOADKQ_LIBRARY_DIR=libraries), tmp_path)
        (wheel,) = (tmp_path / "dist").glob("loadkq-*.whl")
        assert "linux" in wheel.name   # a platform wheel: it carries native code
        import zipfile

        names = zipfile.ZipFile(wheel).namelist()
        assert {"loadkq/libLoadKq.so.0", "loadkq/libkq3.so.0", "loadkq/py.typed"} <= set(names)
        entry_points = next(name for name in names if name.endswith("entry_points.txt"))
        text = zipfile.ZipFile(wheel).read(entry_points).decode()
        assert "[xarray.backends]" in text and "loadkq" in text
        run([python, "-m", "pip", "install", "-q", "--no-deps", str(wheel)], environment,
            tmp_path)
    printed = run([python, "-c", PROBE, str(EXAMPLE)], environment, tmp_path)
    where, numbers = printed.splitlines()
    package = pathlib.Path(where).parent
    assert package.is_relative_to(venv)
    assert (package / "libLoadKq.so.0").exists() and (package / "libkq3.so.0").exists()
    assert (package / "py.typed").exists()
    assert numbers == f"{loadkq.version()} 1000"
    listing = run([str(venv / "bin" / "loadkq"), "info", str(EXAMPLE)], environment, tmp_path)
    assert "Cabin Temperature" in listing
    assert run([python, "-c", ENTRY_POINT_PROBE], environment, tmp_path).strip() == \
        "loadkq.xarray_backend:LoadKqBackendEntrypoint"


def test_info_command_lists_channels_and_fails_per_file(tmp_path):
    missing = tmp_path / "missing.kq3"
    finished = subprocess.run([sys.executable, "-m", "loadkq", "info", str(EXAMPLE),
                               str(missing)], capture_output=True, text=True)
    assert finished.returncode == 1
    lines = finished.stdout.splitlines()
    assert lines[0] == (f"{EXAMPLE}: 12 channels, recorded 2006-06-12 14:05:09, "
                        "trigger at sample 101")
    assert lines[1].split() == ["#", "name", "unit", "dt", "[s]", "points", "type"]
    assert lines[10].split() == ["8", "Cabin", "Temperature", "degC", "0.01", "100", "float32"]
    assert "No such file or directory" in finished.stderr


SANITIZED = bool(os.environ.get("LOADKQ_TEST_SANITIZED"))


@pytest.mark.skipif(SANITIZED, reason="types do not depend on the build: checked in the plain "
                                      "build, where the interpreter is not slowed down")
def test_mypy_strict_is_clean_and_flags_misuse(tmp_path):
    if subprocess.run([sys.executable, "-c", "import mypy"], capture_output=True).returncode:
        pytest.skip("mypy is not installed (Debian: python3-mypy)")
    environment = dict(os.environ, MYPYPATH=str(SOURCE))
    cache = ["--cache-dir", str(tmp_path / "cache")]
    clean = subprocess.run([sys.executable, "-m", "mypy", *cache, "--config-file",
                            str(SOURCE / "pyproject.toml"), "-p", "loadkq"],
                           cwd=SOURCE, env=environment, capture_output=True, text=True,
                           timeout=600)
    assert clean.returncode == 0, clean.stdout + clean.stderr
    misuse = tmp_path / "misuse.py"
    misuse.write_text("import loadkq\nloadkq.load(42, channels=3.5)\n"
                      "with loadkq.open('x.kq3') as f:\n    f.channels[0].read(out=[1.0])\n")
    flagged = subprocess.run([sys.executable, "-m", "mypy", *cache, "--strict", str(misuse)],
                             cwd=tmp_path, env=environment, capture_output=True, text=True,
                             timeout=600)
    assert flagged.returncode == 1
    assert flagged.stdout.count("error:") == 3, flagged.stdout
