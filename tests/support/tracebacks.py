"""What a raised exception's traceback holds, for checks on the module's entries.

The module adds one entry per function it runs, named "glyphize.<function>"
with the file name "glyphize".
"""
from typing import List, Tuple


def traceback_entries(error: BaseException) -> List[Tuple[str, str]]:
    """(file name, function name) of each entry, outermost first."""
    entries = []
    tb = error.__traceback__
    while tb is not None:
        code = tb.tb_frame.f_code
        entries.append((code.co_filename, code.co_name))
        tb = tb.tb_next
    return entries


def traceback_names(error: BaseException) -> List[str]:
    """The function name of each entry, outermost first."""
    return [name for _, name in traceback_entries(error)]
