"""Runs the Python module's pytest suite for ctest.

Without pytest or numpy the suite is skipped (exit 77), except in CI, which
installs them. pytest's "no tests collected" (exit 5) is a failure here: a
suite that finds nothing has lost its tests.
"""
import os
import sys

SKIP = 77

try:
    import numpy  # noqa: F401
    import pytest
except ImportError as missing:
    print(f"skipped: {missing}", file=sys.stderr)
    sys.exit(1 if os.environ.get("CI") else SKIP)

status = pytest.main(["-q", "-p", "no:cacheprovider", *sys.argv[1:]])
if status == pytest.ExitCode.NO_TESTS_COLLECTED:
    print("no tests collected", file=sys.stderr)
    sys.exit(1)
sys.exit(int(status))
