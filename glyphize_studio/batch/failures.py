"""DIR/failures.csv: each failed row's number and the reason, in row order."""
import contextlib
import csv
import os

from .staged import StagedFile

FILE_NAME = "failures.csv"


class FailureReport:
    """Written beside its place as rows fail; put in place by ``finish``.

    A run in which nothing failed removes the report an earlier run left.
    """

    def __init__(self, folder: str) -> None:
        self.path = os.path.join(folder, FILE_NAME)
        self.staged = StagedFile(self.path)
        self.writer = csv.writer(self.staged)
        self.writer.writerow(["row", "message"])
        self.count = 0

    def add(self, row: int, message: str) -> None:
        self.writer.writerow([row, message])
        self.count += 1

    def finish(self) -> None:
        if self.count:
            self.staged.commit()
        else:
            self.staged.discard()
            with contextlib.suppress(FileNotFoundError):
                os.unlink(self.path)

    def discard(self) -> None:
        self.staged.discard()
