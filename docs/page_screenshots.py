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
from pathlib import Path

from playwright.sync_api import sync_playwright

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from tests.studio.web_server import Server  # noqa: E402

CHROMIUM = "/usr/bin/chromium"
LINK = "?place=Paris%2C+FR&when=1990-05-17+14%3A30&first=Grace&last=Hopper"
SHOTS = [
    # file, viewport, what to do before the picture
    ("studio.png", {"width": 1280, "height": 800}, lambda page: page.hover("#position-rows tr:nth-child(3)")),
    ("studio-phone.png", {"width": 390, "height": 844}, lambda page: page.focus("#first")),
]


def main(output: Path) -> None:
    server = Server()
    try:
        with sync_playwright() as playwright:
            browser = playwright.chromium.launch(executable_path=CHROMIUM, args=["--no-sandbox"])
            for name, viewport, prepare in SHOTS:
                page = browser.new_page(viewport=viewport, device_scale_factor=1)
                page.goto(server.url + LINK)
                page.locator("#position-rows tr").first.wait_for()
                page.wait_for_function("() => document.getElementById('preview').complete")
                prepare(page)
                page.screenshot(path=str(output / name))
                page.close()
            browser.close()
    finally:
        server.kill()


if __name__ == "__main__":
    main(Path(sys.argv[1]) if len(sys.argv) > 1 else Path(os.path.dirname(os.path.abspath(__file__))))
