"""Argument types shared by the commands' parsers."""
import argparse
from typing import Callable, TypeVar

Number = TypeVar("Number", int, float)


def positive(kind: Callable[[str], Number]) -> Callable[[str], Number]:
    """An argparse type: a number of ``kind`` above 0."""

    def read(text: str) -> Number:
        try:
            value = kind(text)
        except ValueError:
            raise argparse.ArgumentTypeError("not a number: %r" % text) from None
        if not value > 0:
            raise argparse.ArgumentTypeError("must be more than 0: %r" % text)
        return value

    return read
