"""Shared fixtures: the real images beside the project and the tavrin command of the build."""

import os
import pathlib
import shutil
import subprocess

import pytest

HERE = pathlib.Path(__file__).resolve().parent


def data_dir():
    """Folder of the real fingerprint images, or None."""
    candidate = os.environ.get("TAVRIN_DATA_DIR") or str(HERE.parents[2] / "shared" / "data")
    path = pathlib.Path(candidate)
    return path if (path / "fvc2002_db1_b").is_dir() else None


@pytest.fixture(scope="session")
def data():
    path = data_dir()
    if path is None:
        pytest.skip("real fingerprint images not found (set TAVRIN_DATA_DIR or place ../shared/data beside the project)")
    return path


@pytest.fixture(scope="session")
def cli():
    """A function running the tavrin command: cli(*args) -> CompletedProcess."""
    command = os.environ.get("TAVRIN_CLI") or shutil.which("tavrin")
    if not command:
        pytest.skip("the tavrin command is not given (TAVRIN_CLI)")

    def run(*args, check=True):
        result = subprocess.run([command, *map(str, args)], capture_output=True, text=True)
        if check and result.returncode not in (0, 1):
            raise AssertionError(f"tavrin {' '.join(map(str, args))} failed: {result.stderr}")
        return result

    return run
