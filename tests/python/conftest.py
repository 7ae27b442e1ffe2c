# The built programs the module is compared with; CTest names them.
import os
import subprocess

import pytest


def _program(variable):
    path = os.environ.get(variable)
    if not path or not os.access(path, os.X_OK):
        pytest.fail(f"{variable} does not name the built program (CTest sets it)")
    return path


@pytest.fixture(scope="session")
def batch():
    """Runs sorvanel-batch with the arguments; returns the finished process."""
    path = _program("SORVANEL_BATCH")

    def run(*arguments, check=True):
        return subprocess.run([path, "--quiet", *arguments], capture_output=True, text=True, check=check, timeout=300)

    return run


@pytest.fixture(scope="session")
def sweep_program():
    """Runs sorvanel-sweep with the arguments; returns the finished process."""
    path = _program("SORVANEL_SWEEP")

    def run(*arguments, check=True):
        return subprocess.run([path, *arguments], capture_output=True, text=True, check=check, timeout=300)

    return run


def refusal(process, program):
    """The message of a refused command line, without the program's name."""
    assert process.returncode == 2, process.stderr
    lines = process.stderr.splitlines()
    assert len(lines) == 1 and lines[0].startswith(program + ": "), process.stderr
    return lines[0][len(program) + 2:]
