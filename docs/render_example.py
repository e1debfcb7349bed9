"""Draws the README's example picture, example.png beside this file.

    python docs/render_example.py [OUTPUT.png]

Needs glyphize importable (installed, or its build directory on PYTHONPATH)
and CairoSVG, which comes with drawSvg. The image is the plus code of the
Eiffel Tower at Unix time 1700000000, rendered at 600x600 pixels on a
transparent page.
"""
import os
import sys
import tempfile

import cairosvg
from openlocationcode import openlocationcode as olc

import glyphize

LAT, LON, EPOCH = 48.8584, 2.2945, 1700000000.0
SIZE = 600


def render(output):
    code = olc.encode(LAT, LON, 10)
    with tempfile.TemporaryDirectory() as work:
        svg_file = os.path.join(work, "example.svg")
        glyphize.drawSigil(LAT, LON, EPOCH, code[4:], code[:4], svg_file)
        cairosvg.svg2png(url=svg_file, write_to=output, output_width=SIZE, output_height=SIZE)


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    default = os.path.join(here, "example.png")
    target = os.path.normpath(sys.argv[1] if len(sys.argv) > 1 else default)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    render(target)
    print(target)
