"""A worker's new file: nothing in the folder until it is whole, never a
replaced file, and the same outcome on disks that take no file without a
name (temporary names instead)."""
import errno
import os

import pytest

from glyphize_studio.batch import newfile
from glyphize_studio.batch.newfile import NewFile

DATA = b"<svg>whole</svg>"


@pytest.fixture(params=["unnamed", "named"])
def folder(request, tmp_path, monkeypatch):
    """An output folder; "named": one on a disk that refuses O_TMPFILE."""
    newfile._NAMED_ONLY.clear()
    if request.param == "named":
        real_open = os.open

        def no_unnamed_files(path, flags, *args, **kwargs):
            if flags & getattr(os, "O_TMPFILE", 0) == getattr(os, "O_TMPFILE", -1):
                raise OSError(errno.EOPNOTSUPP, "Operation not supported")
            return real_open(path, flags, *args, **kwargs)

        monkeypatch.setattr(newfile.os, "open", no_unnamed_files)
    yield tmp_path
    newfile._NAMED_ONLY.clear()


# A drawing is read back in one call of a fixed size; a file of that size or
# more (a PNG) is read whole all the same.
SIZES = [len(DATA), newfile._READ_AT_ONCE - 1, newfile._READ_AT_ONCE, 3 * newfile._READ_AT_ONCE + 5]


@pytest.mark.parametrize("size", SIZES)
def test_a_new_file_appears_whole_and_only_when_placed(folder, size):
    data = (DATA * (size // len(DATA) + 1))[:size]
    new = NewFile(str(folder), "a.svg")
    new.write(data)
    assert not (folder / "a.svg").exists()
    assert new.read() == data
    assert new.place() is None
    assert (folder / "a.svg").read_bytes() == data
    assert os.listdir(folder) == ["a.svg"]  # no temporary name left


def test_a_file_there_is_never_replaced_the_new_one_waits_under_a_temporary_name(folder):
    (folder / "a.svg").write_bytes(b"old")
    new = NewFile(str(folder), "a.svg")
    new.write(DATA)
    left = new.place()
    assert left is not None and os.path.dirname(left) == str(folder)
    assert (folder / "a.svg").read_bytes() == b"old"
    assert open(left, "rb").read() == DATA
    from glyphize_studio.batch.staged import sweep

    assert sweep(str(folder)) == 1  # a name the folder's sweep knows, should the parent be killed


def test_a_discarded_file_leaves_nothing(folder):
    new = NewFile(str(folder), "a.svg")
    new.write(DATA)
    new.discard()
    assert os.listdir(folder) == []


@pytest.mark.skipif(not hasattr(os, "O_TMPFILE"), reason="files without a name are Linux's")
def test_without_proc_the_open_file_is_written_under_a_temporary_name_instead(tmp_path, monkeypatch):
    newfile._NAMED_ONLY.clear()
    real_link = os.link

    def no_proc(source, target, *args, **kwargs):
        if str(source).startswith("/proc/"):
            raise OSError(errno.ENOENT, "No such file or directory")
        return real_link(source, target, *args, **kwargs)

    monkeypatch.setattr(newfile.os, "link", no_proc)
    try:
        new = NewFile(str(tmp_path), "a.svg")
        assert new.handle is not None
        new.write(DATA)
        assert new.place() is None
        assert (tmp_path / "a.svg").read_bytes() == DATA
        assert os.listdir(tmp_path) == ["a.svg"]
        assert NewFile(str(tmp_path), "b.svg").handle is None  # later files take names from the start
    finally:
        newfile._NAMED_ONLY.clear()
