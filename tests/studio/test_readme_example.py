"""The README's first example prints what the README says, without warnings."""
import re
import shlex
from pathlib import Path

README = Path(__file__).resolve().parents[2] / "README.md"


def test_the_first_example_prints_its_line(studio, tmp_path):
    text = README.read_text(encoding="utf-8")
    command = re.search(r"^    pip install [^&]*&& glyphize-studio (draw .*)$", text, re.M).group(1)
    printed = re.search(r"prints one line saying what was drawn:\n\n    (.*)\n", text).group(1)
    outcome = studio(*shlex.split(command))
    assert outcome.code == 0, outcome.err
    assert outcome.out == printed + "\n"
    assert "warning" not in outcome.err  # both sigils show
    assert (tmp_path / printed.rsplit("→ ", 1)[1]).is_file()
