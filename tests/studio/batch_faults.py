"""Faults for the batch's tests, importable by its worker processes."""
import errno
import os

from glyphize_studio.batch import work

# Drawings the disk has room for, all workers together.
ROOM = 3


def draw_row_until_full(task):
    """draw_row on a disk that is full after ROOM drawings: each drawing takes
    a numbered slot file beside the output folder, made only once."""
    slots = os.path.join(os.path.dirname(task.folder), "slots")
    os.makedirs(slots, exist_ok=True)
    real = work.draw_svg_file

    def fill_up(emblem, path):
        for slot in range(ROOM):
            try:
                os.close(os.open(os.path.join(slots, str(slot)), os.O_CREAT | os.O_EXCL | os.O_WRONLY))
            except FileExistsError:
                continue
            return real(emblem, path)
        raise OSError(errno.ENOSPC, "No space left on device")

    work.draw_svg_file = fill_up
    try:
        return work.draw_row(task)
    finally:
        work.draw_svg_file = real


def draw_row_never(task):
    """A worker that must not be reached: every row is done before."""
    raise AssertionError("row %d was sent to a worker" % task.number)
