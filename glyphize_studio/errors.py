"""The one exception for anything a user can cause."""
from typing import Any, Dict, Optional, Tuple

# Input fields an error can point at; the web app highlights the same names.
FIELDS = ("place", "placeid", "lat", "lon", "when", "zone", "calendar", "first", "last", "size", "limit", "file")


class StudioError(Exception):
    """A failure to show to a person as one line.

    ``str(err)`` is that line. ``field`` names the input it concerns (one of
    FIELDS) or is None; ``exit_code`` is 2 for bad input or usage and 1 for
    other failures, such as a full disk. ``details`` holds data for the web
    page to offer beside the line (JSON-able; for a clock time shown twice,
    its "readings").
    """

    def __init__(
        self,
        message: str,
        field: Optional[str] = None,
        exit_code: int = 2,
        details: Optional[Dict[str, Any]] = None,
    ) -> None:
        if field is not None and field not in FIELDS:
            raise ValueError("unknown field %r" % field)
        super().__init__(message)
        self.field = field
        self.exit_code = exit_code
        self.details: Dict[str, Any] = dict(details or {})

    def __reduce__(self) -> Tuple[Any, ...]:
        # Render workers send the error through a pipe whole.
        return (type(self), (str(self), self.field, self.exit_code, self.details))
