"""A few generated calls with the real drawing package, ephemeris and plus-code
package: whole images, and failures where the model fails."""
import os
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

import pytest
from hypothesis import given
from hypothesis import strategies as st

import glyphize
from support.comparison import REAL, Element, Env, Model, outcome_of, BASE_BINDINGS
from support.fuzzing import colour_values, codes, fuzz, texts_or_odd, valid_codes

# --- A few examples with the real packages -------------------------------------------


@fuzz(25)
@given(square=valid_codes, radial=valid_codes, lat=st.floats(-66, 66),
       lon=st.floats(-180, 180), epoch=st.integers(0, 4 * 10**9))
def test_real_packages_write_the_whole_image(square, radial, lat, lon, epoch):
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "image.svg")
        assert glyphize.drawSigil(lat, lon, float(epoch), square, radial, path) is None
        root = ElementTree.parse(path).getroot()
    drawn = [child.tag.rsplit("}", 1)[-1] for child in root
             if not child.tag.endswith("defs")]
    assert drawn == ["circle"] * 9 + ["path"] * 2


@pytest.mark.parametrize("function", ["magicSquareSigil", "radialSigil"])
@fuzz(60)
@given(code=texts_or_odd(codes), color=colour_values)
def test_real_drawing_package_fails_where_the_model_does(function, code, color):
    import drawSvg

    drawing = drawSvg.Drawing(600, 600, origin="center")
    real, error = outcome_of(lambda: REAL[function](code, drawing, color))
    env = Env(BASE_BINDINGS)
    expected, _ = outcome_of(lambda: Model(env).call(function, (code, Element(env), color), {}))
    if error is not None:
        assert not isinstance(error, SystemError)
    assert real[:2] == expected[:2], (code, real, expected)
    assert len(drawing.elements) == (1 if real[0] == "returned" else 0)


@fuzz(15)
@given(lat=st.floats(-66, 66), lon=st.floats(-180, 180), epoch=st.integers(0, 4 * 10**9),
       names=st.one_of(st.just(()), st.tuples(valid_codes, valid_codes)))
def test_real_packages_from_the_command_line(lat, lon, epoch, names):
    """main with the real packages, in a directory of its own: one whole file,
    named for the place and moment (or for the names) and nothing else."""
    from openlocationcode import openlocationcode

    argv = ["glyphize", repr(lat), repr(lon), str(epoch)] + list(names)
    if names:
        expected = "%s_%s.svg" % (names[1], names[0])
    else:
        expected = "%s-%s.svg" % (openlocationcode.encode(lat, lon, 10), float(epoch))
    saved_argv, saved_cwd = sys.argv, os.getcwd()
    with tempfile.TemporaryDirectory() as directory:
        try:
            sys.argv = argv
            os.chdir(directory)
            assert glyphize.main() is None
            assert os.listdir(directory) == [expected]
            ElementTree.parse(expected)
        finally:
            sys.argv = saved_argv
            os.chdir(saved_cwd)
