"""The module's docstrings: numpydoc sections on every function, and their
examples run as doctests, as a user would type them."""
import doctest
import re
import inspect

import numpy as np
import pytest

import dodudov

FUNCTIONS = sorted(name for name, value in vars(dodudov).items()
                   if inspect.isbuiltin(value))


def test_the_functions_are_the_module_s_own():
    assert FUNCTIONS == sorted([
        "coefficients", "format_partial_list", "frames", "frequencies_at",
        "levels", "load",
        "magnitude", "parse_partial_list", "peaks", "read_partial_list",
        "spectrum", "synthesize", "targets", "tracks", "write_partial_list"])


@pytest.mark.parametrize("name", FUNCTIONS)
def test_every_function_has_the_numpydoc_sections(name):
    doc = getattr(dodudov, name).__doc__
    sections = [s for s in ("Parameters", "Returns", "Examples")
                if f"\n{s}\n{'-' * len(s)}\n" in doc]
    # targets() takes nothing, so has nothing to describe.
    expected = ["Returns", "Examples"] if name == "targets" else [
        "Parameters", "Returns", "Examples"]
    assert sections == expected


@pytest.mark.parametrize("name", ["dodudov", "Samples", *FUNCTIONS])
def test_the_examples_run(name):
    target = dodudov if name == "dodudov" else getattr(dodudov, name)
    tests = doctest.DocTestFinder(recurse=False).find(
        target, name, module=False,
        globs={"np": np, "dodudov": dodudov})
    assert len(tests) == 1 and tests[0].examples
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    runner.run(tests[0])
    run = [e for e in tests[0].examples if not e.options.get(doctest.SKIP)]
    assert runner.failures == 0 and runner.tries == len(run) > 0


@pytest.mark.parametrize("name", FUNCTIONS)
def test_the_documented_defaults_are_the_functions(name):
    doc = getattr(dodudov, name).__doc__
    # pybind11's signature line: "name(a: type = default, ...) -> type".
    signature = dict(re.findall(r"(\w+): [^,=)]+ = ([^,)]+)",
                                doc.splitlines()[0]))
    documented = dict(re.findall(r"^(\w+) : .*, default (.+)$", doc, re.M))
    assert {k: signature.get(k) for k in documented} == documented
