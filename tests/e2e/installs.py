"""What the tests of the installed program and of the installed layer share: where the build and
the source are, the CMake tools of the build, and installing one component into a prefix."""

import os
import subprocess

BUILD = os.environ.get("CHECKLIST_BUILD_DIR",
                       os.path.join(os.path.dirname(__file__), "../../build"))
CMAKE = os.environ.get("CMAKE_COMMAND", "cmake")
CPACK = os.environ.get("CPACK_COMMAND", "cpack")
SOURCE = os.environ.get("CHECKLIST_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../.."))


def run(*command, **kwargs):
    """Runs `command` to its end, failing on a non-zero status; its output as text."""
    return subprocess.run(command, check=True, capture_output=True, text=True, timeout=120,
                          **kwargs)


def files_under(root):
    """Every file under `root`, by its path from there, sorted."""
    return sorted(os.path.relpath(os.path.join(folder, name), root)
                  for folder, _, names in os.walk(root) for name in names)


def install(component, prefix):
    """Installs the build's `component` ("program" or "dev") under `prefix`."""
    run(CMAKE, "--install", BUILD, "--component", component, "--prefix", prefix)
