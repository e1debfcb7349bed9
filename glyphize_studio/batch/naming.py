"""Which files a row makes, and which of them are still to be written."""
import os
import re
import unicodedata
from typing import Dict, List, Optional, Tuple

from ..errors import StudioError
from ..render import NAME_BYTES

# --format: the files of one row, by extension; the first is shown on the
# contact sheet.
FORMATS: Dict[str, Tuple[str, ...]] = {"svg": (".svg",), "png": (".png",), "both": (".svg", ".png")}
IMAGE_EXTENSIONS = (".svg", ".png")
# How each kind of image ends when whole: the batch syncs the disk once at
# its end, not per file, so a power cut can leave a renamed file short.
WHOLE_ENDINGS = {".svg": b"</svg>", ".png": b"IEND\xaeB`\x82"}
# Characters no file name may hold: controls, and the invisible format and
# direction characters (a right-to-left override makes "gpj.svg" look like
# "svg.jpg"), surrogates, line and paragraph separators.
_REFUSED_CATEGORIES = {"Cc", "Cf", "Cs", "Zl", "Zp"}
_CONTROL = re.compile("[\x00-\x1f]")
# A name of ASCII letters, digits and "_-.~", not starting with a dot.
_PLAIN = re.compile(r"[A-Za-z0-9_~-][A-Za-z0-9_.~-]*")


def stem(name: str) -> str:
    """``name`` less an image extension of any case."""
    base, extension = os.path.splitext(name)
    return base if extension.lower() in IMAGE_EXTENSIONS else name


def chosen_stem(text: Optional[str]) -> Optional[str]:
    """The stem of a row's own file name, in NFC (so that the two spellings
    of "é" name one file); a StudioError when it is no plain file name (a
    folder part would write outside the output folder)."""
    if text is None:
        return None
    if _PLAIN.fullmatch(text):  # most names: none of the checks below can refuse it
        name = stem(text)
        check_length(name + ".svg", text)
        return name
    text_nfc = text.strip()
    if not text_nfc.isascii():  # ASCII is in NFC already
        text_nfc = unicodedata.normalize("NFC", text_nfc)
    name = stem(text_nfc)
    if not name or name in (".", "..") or any(c in name for c in "/\\\0"):
        raise StudioError("the file name %r must be a plain file name, without folders" % text, field="file")
    if name.startswith("."):
        raise StudioError("the file name %r must not start with a dot" % text, field="file")
    if _CONTROL.search(name):
        raise StudioError("the file name %r holds a control character" % text, field="file")
    if not name.isascii() and any(unicodedata.category(c) in _REFUSED_CATEGORIES for c in name):
        raise StudioError("the file name %r holds an invisible format or direction character" % text, field="file")
    check_length(name + ".svg", text)
    return name


def check_length(name: str, typed: Optional[str] = None) -> None:
    """Refuses a file name longer than most disks take."""
    if len(name.encode("utf-8")) > NAME_BYTES:
        raise StudioError("the file name %r is longer than %d bytes" % (typed or name, NAME_BYTES - 4), field="file")


def same_file_key(name: str) -> str:
    """Names that differ only by case are one file on many disks."""
    return unicodedata.normalize("NFC", name).casefold()


def file_names(name_stem: str, image_format: str) -> List[str]:
    return [name_stem + extension for extension in FORMATS[image_format]]


def is_whole(path: str) -> bool:
    """Whether the image at ``path`` is there and ends as a whole one does."""
    ending = WHOLE_ENDINGS[os.path.splitext(path)[1].lower()]
    try:
        handle = os.open(path, os.O_RDONLY)
    except OSError:
        return False
    try:
        size = os.fstat(handle).st_size
        if size < len(ending):
            return False
        return _read_at(handle, len(ending), size - len(ending)) == ending
    except OSError:
        return False
    finally:
        os.close(handle)


def _read_at(handle: int, count: int, offset: int) -> bytes:
    if hasattr(os, "pread"):  # one system call where there is one
        return os.pread(handle, count, offset)
    os.lseek(handle, offset, os.SEEK_SET)
    return os.read(handle, count)


def to_write(folder: str, names: List[str], force: bool, settled_ns: int = 0) -> List[str]:
    """The files not there yet or not whole, or all with ``force``: a
    stopped batch picks up where it stopped. A file unchanged since before
    ``settled_ns`` (on the disk's clock: when the last whole run, which
    synced the disk before it ended, finished) is whole without reading it."""
    if force:
        return list(names)
    missing = []
    for name in names:
        path = os.path.join(folder, name)
        if settled_ns:
            try:
                if os.stat(path).st_ctime_ns < settled_ns:
                    continue
            except OSError:
                missing.append(name)
                continue
        if not is_whole(path):
            missing.append(name)
    return missing
