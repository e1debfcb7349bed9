"""The module's traceback entries show no source line.

Each entry names the file "glyphize"; the hosts look a relative file name up
on sys.path, where the console script of that name lies. Whatever line the
entry carries must not be shown from such a file.
"""
import os
import re
import subprocess
import sys
import traceback
from pathlib import Path

import pytest

import glyphize

ENTRY = re.compile(r'^  File "glyphize", line \d+, in glyphize\.\w+$')


def entry_and_next_lines(text):
    lines = text.splitlines()
    return [(line, lines[i + 1] if i + 1 < len(lines) else "")
            for i, line in enumerate(lines) if ENTRY.match(line)]


def assert_no_source_line(text, expected_entries):
    entries = entry_and_next_lines(text)
    assert [line.split()[-1] for line, _ in entries] == expected_entries, text
    for line, following in entries:
        # The next line is the next entry or the exception, never code.
        assert not following.startswith("    "), text


def console_script():
    script = Path(sys.executable).parent / "glyphize"
    if not script.exists():
        pytest.skip("the glyphize command is not installed beside %s" % sys.executable)
    return script


def test_the_installed_command_shows_no_source_line(tmp_path):
    result = subprocess.run([str(console_script()), "nan", "0"], cwd=tmp_path,
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 1
    assert "ValueError: latitude must be a finite number of degrees, not nan" in result.stderr
    assert_no_source_line(result.stderr, ["glyphize.main"])


@pytest.fixture
def decoy(tmp_path, monkeypatch):
    """A file named glyphize on sys.path with a text on every line, line 0 to 999 alike."""
    (tmp_path / "glyphize").write_text("".join("DECOY %d\n" % n for n in range(1000)))
    monkeypatch.syspath_prepend(str(tmp_path))
    return tmp_path


# Fails in radialSigil, called by drawSigil: two entries of the module.
FAILING_CALL = 'import glyphize; glyphize.drawSigil(0.0, 0.0, 0.0, "8FW4", None, "x.svg")'
ENTRIES = ["glyphize.drawSigil", "glyphize.radialSigil"]


def test_the_hosts_printer_shows_no_source_line(decoy):
    # The default excepthook (the host's C printer before 3.13, the
    # traceback module from 3.13).
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    result = subprocess.run([sys.executable, "-c", FAILING_CALL], cwd=decoy, env=env,
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 1
    assert "DECOY" not in result.stderr
    assert_no_source_line(result.stderr, ENTRIES)


def test_the_traceback_module_shows_no_source_line(decoy, monkeypatch, capsys):
    monkeypatch.chdir(decoy)
    with pytest.raises(AttributeError) as raised:
        glyphize.drawSigil(0.0, 0.0, 0.0, "8FW4", None, "x.svg")
    text = "".join(traceback.format_exception(raised.type, raised.value, raised.tb))
    assert "DECOY" not in text
    assert_no_source_line(text, ENTRIES)
