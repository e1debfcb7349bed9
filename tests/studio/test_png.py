"""PNG output: the asked size, and the picture librsvg draws of the SVG."""
import shutil
import subprocess

import numpy as np
import pytest

try:
    import imageio.v2 as imageio
except ImportError:  # imageio before 2.16
    import imageio

AT = "--at=48.8584,2.2945"
# Doe gives a sigil of one point, whose markers CairoSVG cannot turn by itself.
WHEN = ("--when", "1990-05-17 14:30", "--first", "Jane", "--last", "Doe")


def over_white(pixels):
    """RGB floats of an RGBA image composed over white."""
    pixels = pixels.astype(float)
    alpha = pixels[..., 3:4] / 255
    return pixels[..., :3] * alpha + 255 * (1 - alpha)


@pytest.mark.parametrize("size", [300, 1200])
def test_png_has_the_asked_size_and_agrees_with_librsvg(studio, tmp_path, size):
    program = shutil.which("rsvg-convert")
    if program is None:
        pytest.skip("rsvg-convert is missing: apt-get install librsvg2-bin")
    assert studio("draw", AT, *WHEN, "-o", "emblem.svg").code == 0
    result = studio("draw", AT, *WHEN, "-o", "emblem.png", "--size", str(size))
    assert result.code == 0, result.err
    ours = imageio.imread(str(tmp_path / "emblem.png"))
    assert ours.shape == (size, size, 4)
    subprocess.run([program, "-w", str(size), "-h", str(size), str(tmp_path / "emblem.svg"),
                    "-o", str(tmp_path / "librsvg.png")], check=True, timeout=60)
    theirs = imageio.imread(str(tmp_path / "librsvg.png"))
    difference = np.abs(over_white(ours) - over_white(theirs)).max(axis=2)
    # Antialiasing differs along edges; the picture itself must not.
    assert difference.mean() < 2.0
    assert (difference > 64).mean() < 0.01
    # And it is a picture: the dark disc fills the middle, the corners are clear.
    middle = over_white(ours)[size // 2 - 5: size // 2 + 5, size // 4 - 5: size // 4 + 5]
    assert middle.max() < 80
    assert ours[0, 0, 3] == 0


def test_default_png_size_is_1200(studio, tmp_path):
    assert studio("draw", AT, "--when", "1990-05-17 12:30Z", "-o", "emblem.png").code == 0
    assert imageio.imread(str(tmp_path / "emblem.png")).shape[:2] == (1200, 1200)
