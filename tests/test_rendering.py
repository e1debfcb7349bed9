"""The written SVG file as three independent renderers draw it: headless
Chromium, rsvg-convert and CairoSVG, each at 600x600 pixels.

A renderer that is not installed skips its tests, unless the environment
variable CI is set: then a missing renderer fails.
"""
import itertools
import os
import shutil
import subprocess

import numpy as np
import pytest

import glyphize

try:
    import imageio.v2 as imageio
except ImportError:  # imageio before 2.16
    import imageio

SIZE = 600
PLACE = (40.7, -74.0, 1700000000.0)
SQUARE = "8FVC9G8F+6X"
RADIAL = "87G8"
RENDERERS = ["chromium", "rsvg-convert", "cairosvg"]


# How to get each renderer where it is missing.
INSTALL = {
    "chromium": "apt-get install chromium",
    "rsvg-convert": "apt-get install librsvg2-bin",
    "cairosvg": "pip install cairosvg, and apt-get install libcairo2 for its library",
}


def missing(what):
    message = "%s is not available (%s)" % (what, INSTALL[what])
    if os.environ.get("CI"):
        pytest.fail(message)
    pytest.skip(message)


def render_chromium(svg_path, png_path, work):
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    if browser is None:
        missing("chromium")
    # The page and the picture it shows sit side by side.
    shown = work / svg_path.name
    shutil.copyfile(str(svg_path), str(shown))
    page = work / "page.html"
    page.write_text(
        "<!DOCTYPE html><html><head><style>"
        "html, body { margin: 0; padding: 0; overflow: hidden; background: white; }"
        "img { display: block; width: %dpx; height: %dpx; }"
        "</style></head><body><img src=\"%s\"></body></html>" % (SIZE, SIZE, shown.name)
    )
    command = [
        browser,
        "--headless",
        "--disable-gpu",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--hide-scrollbars",
        "--user-data-dir=%s" % (work / "chromium-profile"),
        "--window-size=%d,%d" % (SIZE, SIZE),
        "--screenshot=%s" % png_path,
    ]
    if os.geteuid() == 0:
        command.append("--no-sandbox")
    command.append(page.as_uri())
    subprocess.run(command, check=True, timeout=60, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def render_rsvg(svg_path, png_path, work):
    program = shutil.which("rsvg-convert")
    if program is None:
        missing("rsvg-convert")
    subprocess.run(
        [program, "-w", str(SIZE), "-h", str(SIZE), str(svg_path), "-o", str(png_path)],
        check=True,
        timeout=60,
    )


def render_cairosvg(svg_path, png_path, work):
    try:
        import cairosvg
    except (ImportError, OSError):
        missing("cairosvg")
    cairosvg.svg2png(url=str(svg_path), write_to=str(png_path), output_width=SIZE, output_height=SIZE)


RENDER = {"chromium": render_chromium, "rsvg-convert": render_rsvg, "cairosvg": render_cairosvg}


class Picture:
    """A rendered image as floats: rgb composed over white, alpha, and the
    distance of each pixel from the drawing's centre."""

    def __init__(self, pixels):
        assert pixels.shape[:2] == (SIZE, SIZE), pixels.shape
        pixels = pixels.astype(float)
        if pixels.shape[2] == 4:
            self.alpha = pixels[..., 3] / 255
            self.rgb = pixels[..., :3] * self.alpha[..., None] + 255 * (1 - self.alpha[..., None])
        else:
            self.alpha = np.ones(pixels.shape[:2])
            self.rgb = pixels[..., :3]
        self.red, self.green, self.blue = (self.rgb[..., i] for i in range(3))
        ys, xs = np.mgrid[0:SIZE, 0:SIZE] + 0.5
        self.radius = np.hypot(xs - SIZE / 2, ys - SIZE / 2)

    def is_red(self):
        return (self.red > 180) & (self.green < 70) & (self.blue < 70)

    def is_white(self):
        return self.rgb.min(axis=2) > 220

    def is_orange_to_brown(self):
        # From #d17b0a out to #453905: warm, green a half to most of red,
        # hardly any blue, and lighter than the dark disc.
        ratio = self.green / np.maximum(self.red, 1)
        return (self.red >= 60) & (ratio >= 0.45) & (ratio <= 0.9) & (self.blue <= 0.3 * self.red)

    def is_dark(self):
        return self.rgb.max(axis=2) < 60


@pytest.fixture(scope="module")
def image_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("image") / "image.svg"
    glyphize.drawSigil(*PLACE, SQUARE, RADIAL, str(path))
    return path


@pytest.fixture(scope="module")
def pictures(image_file, tmp_path_factory):
    """Renders lazily, once per renderer for the whole module."""
    done = {}

    def picture(renderer):
        if renderer not in done:
            work = tmp_path_factory.mktemp(renderer)
            png = work / "image.png"
            RENDER[renderer](image_file, png, work)
            done[renderer] = Picture(imageio.imread(str(png)))
        return done[renderer]

    return picture


@pytest.fixture(params=RENDERERS)
def picture(request, pictures):
    return pictures(request.param)


def test_the_disc_is_dark(picture):
    # Inside the ring only the two sigils are light.
    assert picture.is_dark()[picture.radius < 170].mean() > 0.8
    # At the centre the gradient starts from #211d05 ...
    centre = np.median(picture.rgb[picture.radius < 20], axis=0)
    assert np.abs(centre - (0x21, 0x1D, 0x05)).max() <= 8
    # ... and just inside the rim, beyond the outermost arc, it is black.
    rim = (picture.radius > 255.5) & (picture.radius < 258.5)
    assert picture.rgb[rim].max() < 20


def test_the_corners_are_the_page_background(picture):
    outside = picture.radius > 262
    # Chromium shows a white page; the other two leave the page transparent,
    # which Picture composes over white as well.
    assert np.abs(picture.rgb[outside] - 255).max() <= 2
    corner = picture.rgb[:100, :100]
    assert (corner == 255).all()


def test_both_sigils_lie_inside_radius_150(picture):
    inner = picture.radius < 150
    assert picture.is_red()[inner].sum() > 1000
    assert picture.is_white()[inner].sum() > 2000


def test_the_chart_ring_is_orange_to_brown(picture):
    warm = picture.is_orange_to_brown()
    ring = (picture.radius > 176) & (picture.radius < 254)
    assert warm[ring].sum() > 10000
    assert not warm[picture.radius > 260].any()
    # The sigils, red and white, are drawn over the dark disc, not in the ring.
    assert not (picture.is_red() | picture.is_white())[ring].any()


def test_the_three_renderers_agree(pictures):
    rendered = {name: pictures(name) for name in RENDERERS}
    for a, b in itertools.combinations(RENDERERS, 2):
        difference = np.abs(rendered[a].rgb - rendered[b].rgb).max(axis=2)
        assert (difference > 24).mean() < 0.02, (a, b)
