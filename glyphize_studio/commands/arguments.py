"""Argument types shared by the commands' parsers."""
import argparse
from typing import Any, Callable

from ..errors import StudioError


def checked(read: Callable[..., Any], **bounds: Any) -> Callable[[str], Any]:
    """An argparse type from a reader of numbers.py and its bounds (its message, one line)."""

    def parse(text: str) -> Any:
        try:
            return read(text, **bounds)
        except StudioError as error:
            raise argparse.ArgumentTypeError(str(error)) from None

    return parse
