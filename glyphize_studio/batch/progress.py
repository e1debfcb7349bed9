"""The batch's progress bar: rows done of all, failed, and the rate.

tqdm draws it on stderr when stderr is a terminal, and stays quiet in logs
and pipes.
"""
from tqdm import tqdm


class _Bar(tqdm):  # type: ignore[type-arg]
    # No monitor thread: a signal the main thread holds back while it puts a
    # file in place (signals.py) would be taken by that thread instead, and
    # raised in the main thread all the same.
    monitor_interval = 0


class Progress:
    def __init__(self, total: int) -> None:
        self.bar = _Bar(total=total, unit="row", desc="drawing", disable=None, dynamic_ncols=True)
        self.failed = 0
        self.bar.set_postfix_str("failed 0", refresh=False)

    def advance(self, failed: bool) -> None:
        if failed:
            self.failed += 1
            self.bar.set_postfix_str("failed %d" % self.failed, refresh=False)
        self.bar.update(1)

    def close(self) -> None:
        self.bar.close()
