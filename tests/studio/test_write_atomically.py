"""Writing a file whole or not at all: draw -o and the batch's own files."""
import os
import stat

import pytest

from glyphize_studio.errors import StudioError
from glyphize_studio.render import NAME_BYTES, make_temporary, write_atomically


def test_draw_leaves_a_read_only_file_as_it_was(studio, tmp_path):
    kept = tmp_path / "kept.svg"
    kept.write_text("<svg>mine</svg>")
    kept.chmod(stat.S_IRUSR | stat.S_IRGRP)
    result = studio("draw", "--at", "48.8584,2.2945", "--when", "2000-01-01 12:00", "--zone", "UTC",
                    "-o", str(kept))
    assert (result.code, result.err) == (2, "glyphize-studio: error: cannot replace %s: the file is read-only\n"
                                         % kept)
    assert kept.read_text() == "<svg>mine</svg>"
    assert os.listdir(tmp_path) == ["kept.svg"]


@pytest.mark.parametrize("name", ["x" * 251 + ".svg", "Щ" * 125 + "x.svg", "short.svg"])
def test_a_temporary_name_never_passes_the_name_limit(tmp_path, name):
    assert len(name.encode()) <= NAME_BYTES
    handle, temporary = make_temporary(str(tmp_path / name))
    os.close(handle)
    base = os.path.basename(temporary)
    assert len(base.encode()) <= NAME_BYTES and base.startswith(".") and base.endswith(".svg.%s.part" % base[-13:-5])
    write_atomically(str(tmp_path / name), b"<svg/>")
    assert (tmp_path / name).read_bytes() == b"<svg/>"


def test_a_name_too_long_for_the_disk_is_the_inputs_fault(tmp_path):
    with pytest.raises(StudioError, match="the name is too long for this disk") as caught:
        write_atomically(str(tmp_path / ("x" * 300 + ".svg")), b"<svg/>")
    assert (caught.value.field, caught.value.exit_code) == ("file", 2)
