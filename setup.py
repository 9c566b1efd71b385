"""The Python module built by the project's CMake build, for pip and
python3 -m build (pyproject.toml holds the package's description).

CMake configures its own tree under setuptools' build folder with the
interpreter that runs this, builds the module's target alone and puts the
module where setuptools packs it. CMAKE_ARGS (split as a shell would) adds
options; CMAKE_BUILD_PARALLEL_LEVEL sets the jobs, every core by default.
"""
import os
import re
import shlex
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


def version():
    """The project's version, from the one place that states it."""
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        found = re.search(r"project\(dodudov\s+VERSION\s+([0-9.]+)", f.read())
    return found.group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        module = os.path.abspath(self.get_ext_fullpath(ext.name))
        tree = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        configure = [
            "cmake", "-S", ROOT, "-B", tree,
            "-DCMAKE_BUILD_TYPE=Release",
            f"-DPython_EXECUTABLE={sys.executable}",
            "-DDODUDOV_PYTHON=ON", "-DDODUDOV_TEST=OFF",
            # One self-contained module: libdodudov inside it.
            "-DDODUDOV_SHARED=OFF",
            f"-DCMAKE_LIBRARY_OUTPUT_DIRECTORY={os.path.dirname(module)}",
            *shlex.split(os.environ.get("CMAKE_ARGS", "")),
        ]
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(
            self.parallel or os.cpu_count() or 1)
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", tree, "--target", "dodudov_python",
                        "-j", jobs], check=True)
        if not os.path.isfile(module):
            raise RuntimeError(f"CMake did not make {module}")


setup(
    version=version(),
    # The module is the extension alone: no Python package to find.
    packages=[],
    ext_modules=[Extension("dodudov", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    # Away from build/, the CMake tree the README's commands make.
    options={"build": {"build_base": "build-python"}},
)
