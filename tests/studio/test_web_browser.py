"""The page in a real browser: Debian's Chromium driven by Playwright."""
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
PICKED = "Paris, Texas, US"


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


@pytest.fixture
def page(browser):
    context = browser.new_context(viewport={"width": 1280, "height": 900}, accept_downloads=True)
    opened = context.new_page()
    errors = []
    opened.on("pageerror", lambda error: errors.append(error))
    yield opened
    context.close()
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
    wait_until(
        page,
        """part => { const img = document.getElementById('preview');
                     return !img.hidden && img.complete && img.naturalWidth > 0
                            && decodeURIComponent(img.src.replace(/\\+/g, ' ')).includes(part)
                            && !img.classList.contains('loading'); }""",
        part,
    )
    return page.get_attribute("#preview", "src")


def summary(page):
    terms = page.locator("#summary dt").all_text_contents()
    values = page.locator("#summary dd").all_text_contents()
    return dict(zip(terms, values))


def downloaded(page, selector):
    wait_until(page, "s => document.querySelector(s).getAttribute('aria-disabled') === 'false'", selector)
    try:
        with page.expect_download(timeout=WAIT_MS) as download:
            page.click(selector)
    except PlaywrightTimeout:
        # The link showed an answer instead of saving it: say what it was.
        raise AssertionError("no download from %s; the page shows %s: %r" % (
            selector, page.url, page.evaluate("() => document.body.innerText")[:500])) from None
    return download.value.suggested_filename, Path(download.value.path()).read_bytes()


def drawn(studio, tmp_path, query, name):
    out = tmp_path / "drawn"
    out.mkdir(exist_ok=True)
    result = studio(*draw_args(query), "-o", str(out / name))
    assert result.code == 0, result.err
    return (out / name).read_bytes()


def test_a_person_makes_downloads_and_shares_an_emblem(server, page, studio, tmp_path):
    page.goto(server.url)
    assert page.is_visible("#placeholder")

    page.locator("#place").press_sequentially("Paris", delay=20)
    page.locator("#suggestions li", has_text="Texas").click(timeout=WAIT_MS)
    assert page.input_value("#place") == PICKED
    page.fill("#date", "1990-05-17")
    page.fill("#time", "14:30")
    before = wait_for_preview(page, "when=1990-05-17 14:30")

    page.fill("#first", "Grace")
    page.fill("#last", "Hopper")
    after = wait_for_preview(page, "last=Hopper")
    assert after != before

    shown = summary(page)
    assert shown["Place"] == PICKED
    # Chicago's summer time is five hours behind UTC.
    assert shown["Local time"] == "1990-05-17 14:30 America/Chicago (UTC-05:00)"
    assert shown["UTC time"] == "1990-05-17 19:30 UTC"
    assert shown["Names"] == "first name Grace → sigil GRC; last name Hopper → sigil HPPR"

    query = {"place": PICKED, "when": "1990-05-17 14:30", "first": "Grace", "last": "Hopper"}
    name, svg = downloaded(page, "#download-svg")
    assert name == "Hopper_Grace.svg"
    assert svg == drawn(studio, tmp_path, query, "e.svg")
    name, png = downloaded(page, "#download-png")
    assert name == "Hopper_Grace.png"
    assert png == drawn(studio, tmp_path, query, "e.png")

    # The link in the address bar draws the same emblem in a new tab.
    shared = page.context.new_page()
    shared.goto(page.url)
    assert wait_for_preview(shared, "last=Hopper") == after
    assert shared.input_value("#first") == "Grace" and shared.input_value("#time") == "14:30"
    assert summary(shared) == shown


def test_a_time_in_the_spring_gap_is_explained_beside_the_time(server, page, studio):
    page.goto(server.url + "?place=Paris%2C+FR&when=2021-03-28+01%3A30")
    wait_for_preview(page, "01:30")
    page.fill("#time", "02:30")
    message = page.locator("#error-when")
    message.wait_for(state="visible", timeout=WAIT_MS)
    expected = studio(*draw_args({"place": "Paris, FR", "when": "2021-03-28 02:30"})).err
    assert message.text_content() == expected.split("error: ", 1)[1].strip()
    assert "clocks went from 02:00 to 03:00" in message.text_content()
    assert page.get_attribute("#download-svg", "aria-disabled") == "true"


def test_names_that_look_like_html_show_as_text(server, page):
    hostile = '"><img src=x onerror="window.hacked=1">'
    page.goto(server.url + "?place=Paris%2C+FR&when=2000-01-01+12%3A00&last=Doe")
    page.fill("#first", hostile)
    wait_until(page, "() => document.querySelector('#summary').textContent.includes('onerror')")
    assert hostile in page.text_content("#summary")
    assert page.locator("img[src=x]").count() == 0
    assert page.evaluate("() => window.hacked") is None
