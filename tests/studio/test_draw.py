"""`draw` gives the module's own image, byte for byte."""
import glyphize
import pytest
from openlocationcode import openlocationcode as olc



def module_svg(tmp_path, lat, lon, epoch, square, radial):
    path = tmp_path / "module.svg"
    glyphize.drawSigil(lat, lon, epoch, square, radial, str(path))
    return path.read_bytes()


@pytest.mark.parametrize(
    "lat, lon, when, zone, epoch",
    [
        # 14:30 CEST is 12:30 UTC.
        ("48.8584", "2.2945", "1990-05-17 14:30", "Europe/Paris", 642947400.0),
        # Sydney in its summer, UTC+11: 2001-01-15 10:00 is 2001-01-14 23:00 UTC.
        ("-33.8568", "151.2153", "2001-01-15 10:00", "Australia/Sydney", 979513200.0),
    ],
)
def test_names_give_the_module_image(studio, tmp_path, lat, lon, when, zone, epoch):
    result = studio("draw", "--at=%s,%s" % (lat, lon), "--when", when, "--zone", zone,
                    "--first", "Jane", "--last", "Doe")
    assert result.code == 0, result.err
    expected = module_svg(tmp_path, float(lat), float(lon), epoch,
                          glyphize.nameToPlusCode("Jane"), glyphize.nameToPlusCode("Doe"))
    assert (tmp_path / "Doe_Jane.svg").read_bytes() == expected


def test_without_names_the_plus_code_is_drawn(studio, tmp_path):
    result = studio("draw", "--at", "48.8584,2.2945", "--when", "1990-05-17 12:30Z")
    assert result.code == 0, result.err
    code = olc.encode(48.8584, 2.2945, 10)
    written = tmp_path / ("%s-%s.svg" % (code, 642947400.0))
    assert written.read_bytes() == module_svg(tmp_path, 48.8584, 2.2945, 642947400.0, code[4:], code[:4])
