"""Sigils and an astrological chart ring for a place, a moment and a name, drawn as SVG."""

import math as math
import sys as sys
import time as time
from os import PathLike
from typing import Any, Protocol, Sequence, Union

# None of the three ships type information; the broad code covers both an
# installed untyped package and a missing one.
import drawSvg as svg  # type: ignore[import]
import swisseph as swe  # type: ignore[import]
from openlocationcode import openlocationcode as olc  # type: ignore[import]

# What the drawers hand to the drawing package as a stroke: a colour name,
# "#rrggbb", or a gradient object of the drawing package.
_Colour = Union[str, svg.LinearGradient, svg.RadialGradient]

class _Canvas(Protocol):
    # The drawers only ever append elements to the drawing they are given.
    def append(self, element: Any, /) -> object: ...

# colors defaults to one list of eight colour names, shared by every call
# that leaves it out.
def astroChart(
    lat: float,
    lon: float,
    epoch: float,
    canvas: _Canvas,
    colors: Sequence[_Colour] = ...,
) -> None: ...
def magicSquareSigil(plusCode: str, canvas: _Canvas, color: _Colour = "white") -> None: ...
def radialSigil(plusCode: str, canvas: _Canvas, color: _Colour = "red") -> None: ...
def nameToPlusCode(name: str, /) -> str: ...
def drawSigil(
    lat: float,
    lon: float,
    epoch: float,
    squareGlyphize: str,
    radialGlyphize: str,
    fileName: Union[str, PathLike[str]],
) -> None: ...
def main() -> None: ...
