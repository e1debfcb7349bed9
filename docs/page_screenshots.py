"""Takes the README's screenshots of the page, studio.png (desktop) and
studio-phone.png (phone) beside this file.

    python docs/page_screenshots.py [OUTPUT_DIR]

Starts `glyphize-studio serve` on a free loopback port and drives Debian's
Chromium (apt-get install chromium) through Playwright: an emblem drawn
from a link, with the third row of the positions pointed at on the desktop,
and the phone scrolled to the names with the small emblem kept at the top.
"""
import os
import sys
import time
from pathlib import Path

from playwright.sync_api import sync_playwright

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from tests.studio.web_server import Server  # noqa: E402

CHROMIUM = "/usr/bin/chromium"
LINK = "?place=Paris%2C+FR&when=1990-05-17+14%3A30&first=Grace&last=Hopper"
DRAWN = """() => { const img = document.getElementById('preview');
    return img.complete && !img.hidden && document.querySelectorAll('#position-rows tr').length === 8; }"""


def on_phone(page) -> None:
    # Scrolled down to the names, as while typing them.
    page.evaluate("() => { window.scrollTo(0, 130); document.getElementById('last').focus({preventScroll: true}); }")
    page.wait_for_timeout(300)  # the small emblem's observer answers the scroll


SHOTS = [
    # file, viewport, what to do before the picture
    ("studio.png", {"width": 1280, "height": 800}, lambda page: page.hover("#position-rows tr:nth-child(3)")),
    ("studio-phone.png", {"width": 390, "height": 844}, on_phone),
]


def wait_until_drawn(page, limit: float = 30.0) -> None:
    # Polled from here: the page's policy forbids the eval that some
    # Playwright releases use for wait_for_function.
    deadline = time.monotonic() + limit
    while not page.evaluate(DRAWN):
        if time.monotonic() > deadline:
            raise SystemExit("the page drew no emblem")
        time.sleep(0.05)


def main(output: Path) -> None:
    server = Server()
    try:
        with sync_playwright() as playwright:
            browser = playwright.chromium.launch(executable_path=CHROMIUM, args=["--no-sandbox"])
            for name, viewport, prepare in SHOTS:
                page = browser.new_page(viewport=viewport, device_scale_factor=1, reduced_motion="reduce")
                page.goto(server.url + LINK)
                wait_until_drawn(page)
                prepare(page)
                page.screenshot(path=str(output / name))
                page.close()
            browser.close()
    finally:
        server.stop()


if __name__ == "__main__":
    main(Path(sys.argv[1]) if len(sys.argv) > 1 else Path(os.path.dirname(os.path.abspath(__file__))))
