"""What the page's browser tests share: a real server, Debian's Chromium
driven by Playwright, and ways to wait for the page without sleeping."""
import contextlib
import os
import shutil
import time
from pathlib import Path

import pytest

from .web_server import Server
from .web_support import draw_args

sync_api = pytest.importorskip("playwright.sync_api", reason="pip install playwright")
PlaywrightTimeout = sync_api.TimeoutError
# Found on PATH first, where the sanitizer run puts a wrapper of its own.
CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
if not os.path.exists(CHROMIUM):
    pytest.skip("needs Chromium: apt-get install chromium", allow_module_level=True)

WAIT_MS = 15000
DESKTOP = {"width": 1280, "height": 800}
PHONE = {"width": 390, "height": 844}


@pytest.fixture(scope="module")
def server():
    # The page's flow is under test here, not the time limit: a loaded
    # machine must not turn a render into a 504.
    started = Server("--workers", "2", "--time-limit", "60")
    yield started
    started.kill()


@contextlib.contextmanager
def without_preloaded_runtimes():
    """Playwright's driver and the browser are no Python programs: they run
    without the sanitizer runtimes that the sanitizer run preloads."""
    preloaded = os.environ.pop("LD_PRELOAD", None)
    try:
        yield
    finally:
        if preloaded is not None:
            os.environ["LD_PRELOAD"] = preloaded


@pytest.fixture(scope="module")
def browser():
    with without_preloaded_runtimes():
        playwright = sync_api.sync_playwright().start()
        launched = playwright.chromium.launch(executable_path=CHROMIUM, args=["--no-sandbox"])
    yield launched
    launched.close()
    playwright.stop()


def open_page(browser, viewport):
    """A fresh page (en-US: dates typed month, day, year; reduced motion: no
    fades to wait for), and the script errors it raises."""
    context = browser.new_context(viewport=viewport, locale="en-US", reduced_motion="reduce", accept_downloads=True)
    opened = context.new_page()
    errors = []
    opened.on("pageerror", lambda error: errors.append(error))
    return opened, errors


@pytest.fixture
def page(browser):
    opened, errors = open_page(browser, DESKTOP)
    yield opened
    opened.context.close()
    assert errors == []


def wait_until(page, script, arg=None):
    """Polls `script` in the page. (Playwright's own wait_for_function runs
    through eval on older releases, which the page's policy forbids.)"""
    deadline = time.monotonic() + WAIT_MS / 1000
    while not page.evaluate(script, arg):
        assert time.monotonic() < deadline, "timed out waiting for %s; on the page: %r" % (
            script, page.evaluate("() => [...document.querySelectorAll('.error')].map(e => e.textContent).join(' | ')"))
        time.sleep(0.03)


def wait_for_preview(page, part):
    """Waits until the emblem for a query holding `part` is shown as current, its arcs read."""
    wait_until(
        page,
        """part => { const img = document.getElementById('preview');
                     return !img.hidden && img.complete && img.naturalWidth > 0
                            && decodeURIComponent(img.src.replace(/\\+/g, ' ')).includes(part)
                            && !img.classList.contains('loading')
                            && !document.getElementById('result').classList.contains('stale')
                            && document.querySelectorAll('#position-rows tr').length === 8; }""",
        part,
    )
    return page.evaluate("() => document.getElementById('preview').src")


def summary(page):
    terms = page.locator("#summary dt").all_text_contents()
    values = page.locator("#summary dd").all_text_contents()
    return dict(zip(terms, values))


def downloaded(page, selector, press=None):
    """The file a download link saves: clicked, or `press`ed while focused."""
    wait_until(page, "s => document.querySelector(s).getAttribute('aria-disabled') === 'false'", selector)
    try:
        with page.expect_download(timeout=WAIT_MS) as download:
            if press:
                page.keyboard.press(press)
            else:
                page.click(selector)
    except PlaywrightTimeout:
        # The link showed an answer instead of saving it: say what it was.
        raise AssertionError("no download from %s; the page shows %s: %r" % (
            selector, page.url, page.evaluate("() => document.body.innerText")[:500])) from None
    return download.value.suggested_filename, Path(download.value.path()).read_bytes()


def drawn(studio, tmp_path, query, name, *extra):
    out = tmp_path / "drawn"
    out.mkdir(exist_ok=True)
    result = studio(*draw_args(query), *extra, "-o", str(out / name))
    assert result.code == 0, result.err
    return (out / name).read_bytes()


RING = """() => { const style = getComputedStyle(document.activeElement);
                  return style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2; }"""


def tab_to(page, selector, limit=40):
    """Presses Tab until `selector` has the focus, as a keyboard user would,
    and checks that the focus shows."""
    for _ in range(limit):
        if page.evaluate("s => document.activeElement === document.querySelector(s)", selector):
            assert page.evaluate(RING), "no focus ring on %s" % selector
            return
        page.keyboard.press("Tab")
    raise AssertionError("%s cannot be reached with Tab" % selector)
