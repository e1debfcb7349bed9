"""The batch's progress bar: rows done of all, failed, and the rate.

tqdm draws it on stderr when stderr is a terminal; in logs and pipes there
is no bar, and tqdm (some 50 ms of imports) is not loaded at all.
"""
import sys
from typing import Any, Optional


def _bar(total: int) -> Any:
    from tqdm import tqdm

    class _Bar(tqdm):  # type: ignore[type-arg,misc]
        # No monitor thread: a signal the main thread holds back while it puts a
        # file in place (signals.py) would be taken by that thread instead, and
        # raised in the main thread all the same.
        monitor_interval = 0

    return _Bar(total=total, unit="row", desc="drawing", disable=None, dynamic_ncols=True)


def _on_terminal() -> bool:
    try:
        return sys.stderr is not None and sys.stderr.isatty()
    except ValueError:  # closed
        return False


class Progress:
    def __init__(self, total: int) -> None:
        self.bar: Optional[Any] = _bar(total) if _on_terminal() else None
        self.failed = 0
        if self.bar is not None:
            self.bar.set_postfix_str("failed 0", refresh=False)

    def advance(self, failed: bool) -> None:
        if failed:
            self.failed += 1
        if self.bar is not None:
            if failed:
                self.bar.set_postfix_str("failed %d" % self.failed, refresh=False)
            self.bar.update(1)

    def close(self) -> None:
        if self.bar is not None:
            self.bar.close()
