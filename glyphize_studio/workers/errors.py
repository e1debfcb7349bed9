"""A worker's exception, made fit to cross the pipe to its parent.

An exception goes back whole when it survives pickling (the studio's own
errors do, with their field, exit code and details); any other is sent as a
WorkerError that keeps its type's name, its text and those attributes.
"""
import pickle
from typing import Any, Dict, Optional


class WorkerError(Exception):
    """Stands in for a worker's exception that cannot be pickled."""

    def __init__(self, kind: str, message: str, field: Optional[str] = None,
                 exit_code: Optional[int] = None, details: Optional[Dict[str, Any]] = None) -> None:
        super().__init__(kind, message, field, exit_code, details)
        self.kind = kind
        self.message = message
        self.field = field
        self.exit_code = exit_code
        self.details = details or {}

    def __str__(self) -> str:
        return self.message


def portable(error: BaseException) -> BaseException:
    """``error`` itself when pickling gives it back, else a WorkerError."""
    try:
        if type(pickle.loads(pickle.dumps(error))) is type(error):
            return error
    except Exception:  # any failure to pickle or unpickle: a stand-in goes instead
        pass
    return WorkerError(type(error).__name__, str(error), getattr(error, "field", None),
                       getattr(error, "exit_code", None), getattr(error, "details", None))


def described(error: BaseException) -> str:
    """"ValueError: boom": the error's type and text, for a report."""
    kind = error.kind if isinstance(error, WorkerError) else type(error).__name__
    return "%s: %s" % (kind, error)
