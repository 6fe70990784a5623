"""Lists the test cases of the given unittest modules, one `module.Class` a line, read from their
source without importing them: importing would run their module-level probes, which need the
programs the build has not made yet. A test case is a class defined at the top of its module
that derives from unittest's TestCase, directly or through classes of that module."""

import ast
import os
import sys


def base_names(node):
    """The last part of each base's name: `TestCase` for `unittest.TestCase`."""
    for base in node.bases:
        if isinstance(base, ast.Name):
            yield base.id
        elif isinstance(base, ast.Attribute):
            yield base.attr


def test_cases(path):
    with open(path, encoding="utf-8") as source:
        classes = [node for node in ast.parse(source.read(), path).body
                   if isinstance(node, ast.ClassDef)]
    bases = {node.name: set(base_names(node)) for node in classes}

    def is_test_case(name, seen=()):
        return name == "TestCase" or (name in bases and name not in seen and any(
            is_test_case(base, (*seen, name)) for base in bases[name]))

    return [node.name for node in classes if is_test_case(node.name)]


if __name__ == "__main__":
    for path in sys.argv[1:]:
        module = os.path.splitext(os.path.basename(path))[0]
        for name in test_cases(path):
            print("%s.%s" % (module, name))
