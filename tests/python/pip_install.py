"""pip install . and python3 -m build --wheel, as a user runs them on a copy
of the source tree, offline: each installs the module into a fresh virtual
environment, where it analyses examples/chord.raw as the dodudov program
does. The sdist holds what its build needs.

Run by ctest, not by pytest (two builds of the module take half a minute).
Without pip, venv, build, setuptools, wheel or pybind11 it is skipped
(exit 77) with the reason, except in CI, which installs them.
"""
import glob
import importlib.util
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile

SKIP = 77
SOURCE = os.environ["DODUDOV_SOURCE_DIR"]
PROGRAM = os.environ["DODUDOV_BINARY"]
CMAKE = os.environ["DODUDOV_CMAKE"]

# In the venv, from a folder of its own, so that nothing beside it shadows
# the installed module.
ANALYSIS = r"""
import os, sys
import numpy as np
import dodudov
assert os.path.realpath(dodudov.__file__).startswith(
    os.path.realpath(sys.prefix) + os.sep), dodudov.__file__
with open(sys.argv[1], "rb") as f:
    sys.stdout.buffer.write(dodudov.format_partial_list(
        dodudov.levels(f.read()), 40))
t = np.arange(44100) / 44100
x = np.stack([np.sin(2 * np.pi * 440 * t)] * 2, axis=1).astype(np.float32)
peaks = dodudov.peaks(dodudov.load(x, sample_rate=44100), 100)
assert list(np.round(peaks.frequency)) == [440], peaks
"""


def missing():
    """What this machine lacks for the test, or None."""
    for module, package in (("pip", "python3-pip"), ("venv", "python3-venv"),
                            ("ensurepip", "python3-venv"),
                            ("build", "python3-build"),
                            ("setuptools", "python3-setuptools"),
                            ("wheel", "python3-wheel"),
                            ("pybind11", "python3-pybind11")):
        if importlib.util.find_spec(module) is None:
            return f"the Python module {module} (Debian: {package})"
    return None


def copy_tree(into):
    """The source tree as a clone has it: no build trees, no git."""
    def ignored(folder, names):
        top = os.path.samefile(folder, SOURCE)
        return [n for n in names
                if n in (".git", "__pycache__") or n.endswith(".egg-info") or
                (top and (n.startswith("build") or n == "out" or
                          os.path.isfile(os.path.join(folder, n,
                                                      "CMakeCache.txt"))))]
    shutil.copytree(SOURCE, into, ignore=ignored, symlinks=True)


def run(*command, **kwargs):
    print("+", " ".join(command), flush=True)
    subprocess.run(command, check=True, **kwargs)


def venv(path):
    run(sys.executable, "-m", "venv", "--system-site-packages", path)
    return os.path.join(path, "bin", "python")


def analysis(python, folder):
    return subprocess.run([python, "-c", ANALYSIS,
                           os.path.join(SOURCE, "examples", "chord.raw")],
                          cwd=folder, check=True, capture_output=True).stdout


def main():
    reason = missing()
    if reason:
        print(f"skipped: {reason} not found", file=sys.stderr)
        return 1 if os.environ.get("CI") else SKIP
    with tempfile.TemporaryDirectory() as tmp:
        expected_list = os.path.join(tmp, "chord.txt")
        run(PROGRAM, os.path.join(SOURCE, "examples", "chord.raw"),
            expected_list, "40", stdout=subprocess.DEVNULL)
        with open(expected_list, "rb") as f:
            expected = f.read()
        source = os.path.join(tmp, "dodudov")
        copy_tree(source)
        # Offline and on its own: no user's pip configuration, no cache.
        os.environ.update(PIP_CONFIG_FILE=os.devnull, PIP_NO_CACHE_DIR="1",
                          PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
        os.environ.pop("PYTHONPATH", None)
        os.environ.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "3")
        os.environ["PATH"] = (os.path.dirname(CMAKE) + os.pathsep +
                              os.environ.get("PATH", ""))
        elsewhere = os.path.join(tmp, "elsewhere")
        os.mkdir(elsewhere)

        python = venv(os.path.join(tmp, "pip-venv"))
        run(python, "-m", "pip", "install", "--no-build-isolation", source)
        assert analysis(python, elsewhere) == expected

        # The wheel, from the same copy (its CMake tree is built already),
        # into an environment that has never seen the source.
        dist = os.path.join(tmp, "dist")
        run(sys.executable, "-m", "build", "--wheel", "--no-isolation",
            "--outdir", dist, source)
        wheels = glob.glob(os.path.join(dist, "dodudov-*.whl"))
        assert len(wheels) == 1, wheels
        python = venv(os.path.join(tmp, "wheel-venv"))
        run(python, "-m", "pip", "install", wheels[0])
        assert analysis(python, elsewhere) == expected

        # The sdist holds every source the module's build names: CMake
        # configures and generates its unpacked tree (building it would take
        # the half minute again).
        run(sys.executable, "-m", "build", "--sdist", "--no-isolation",
            "--outdir", dist, source)
        sdists = glob.glob(os.path.join(dist, "dodudov-*.tar.gz"))
        assert len(sdists) == 1, sdists
        with tarfile.open(sdists[0]) as sdist:
            sdist.extractall(os.path.join(tmp, "sdist"))
        unpacked, = glob.glob(os.path.join(tmp, "sdist", "dodudov-*"))
        run(CMAKE, "-S", unpacked, "-B", os.path.join(tmp, "sdist-build"),
            f"-DPython_EXECUTABLE={sys.executable}", "-DDODUDOV_PYTHON=ON",
            "-DDODUDOV_TEST=OFF", stdout=subprocess.DEVNULL)
    return 0


if __name__ == "__main__":
    sys.exit(main())
