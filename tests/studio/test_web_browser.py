"""The page in a real browser, Debian's Chromium driven by Playwright: the
flow by mouse and by keyboard, the positions, errors and moments, an axe-core
audit, the focus ring, and the layout at desktop and phone widths."""
from urllib.parse import parse_qs, urlsplit

import pytest

from .browser_support import (  # noqa: F401 (fixtures)
    DESKTOP, PHONE, browser, downloaded, drawn, open_page, page, server, summary, tab_to, wait_for_preview,
    wait_until,
)

axe_playwright = pytest.importorskip("axe_playwright_python.sync_playwright", reason="pip install axe-playwright-python")

PICKED = "Paris, Texas, US"
PARIS = "?place=Paris%2C+FR&when=1990-05-17+14%3A30"
LINK = PARIS + "&first=Grace&last=Hopper"
BLOCKING = ("serious", "critical")


def address(page):
    return {name: values[0] for name, values in parse_qs(urlsplit(page.url).query).items()}


def resolved(page, query):
    answer = page.context.request.get(page.url.split("?")[0] + "api/resolve", params=query)
    return answer.status, answer.json()


def test_a_person_makes_downloads_and_shares_an_emblem(server, page, studio, tmp_path):
    page.goto(server.url)
    assert page.is_visible("#placeholder")

    page.locator("#place").press_sequentially("Paris", delay=20)
    page.locator("#suggestions li", has_text="Texas").click(timeout=15000)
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
    # The text alternative says what the emblem is of.
    assert page.get_attribute("#preview", "alt").startswith(
        "Emblem for Paris, Texas, US, 1990-05-17 14:30 America/Chicago (UTC-05:00), for Grace Hopper")

    query = {"place": PICKED, "when": "1990-05-17 14:30", "first": "Grace", "last": "Hopper"}
    name, svg = downloaded(page, "#download-svg")
    assert name == "Hopper_Grace.svg"
    assert svg == drawn(studio, tmp_path, query, "e.svg")
    name, png = downloaded(page, "#download-png")
    assert name == "Hopper_Grace.png"
    assert png == drawn(studio, tmp_path, query, "e.png")
    page.select_option("#png-size", "600")
    _, small = downloaded(page, "#download-png")
    assert small == drawn(studio, tmp_path, query, "small.png", "--size", "600")

    # The link in the address bar draws the same emblem in a new tab.
    shared = page.context.new_page()
    shared.goto(page.url)
    assert wait_for_preview(shared, "last=Hopper") == after
    assert shared.input_value("#first") == "Grace" and shared.input_value("#time") == "14:30"
    assert summary(shared) == shown


def test_the_whole_flow_by_keyboard_alone(server, page, studio, tmp_path):
    page.goto(server.url)
    tab_to(page, "#place")
    page.keyboard.type("Paris", delay=20)
    page.locator("#suggestions li").nth(1).wait_for()
    offered = page.context.request.get(server.url + "api/places", params={"q": "Paris", "limit": "7"}).json()
    # Each town once; the screen reader is told which one is highlighted.
    labels = page.locator("#suggestions li").all_text_contents()
    assert len(labels) == len(set(labels))
    page.keyboard.press("ArrowDown")
    page.keyboard.press("ArrowDown")
    assert page.get_attribute("#place", "aria-activedescendant") == "suggestion-1"
    assert page.get_attribute("#suggestion-1", "aria-selected") == "true"
    page.keyboard.press("Enter")
    second = offered[1]
    assert page.input_value("#place") == second["label"]

    tab_to(page, "#date")
    page.keyboard.type("05171990")
    tab_to(page, "#time")
    page.keyboard.type("1430")
    wait_for_preview(page, "when=1990-05-17 14:30")
    assert address(page)["placeid"] == str(second["id"])
    shown = summary(page)
    assert shown["Coordinates"] == "%.4f, %.4f" % (second["latitude"], second["longitude"])

    tab_to(page, "#position-rows tr")
    assert page.locator("#overlay .lit-arc").count() == 1
    tab_to(page, "#download-svg")
    _, svg = downloaded(page, "#download-svg", press="Enter")
    assert svg == drawn(studio, tmp_path, {"place": second["label"], "when": "1990-05-17 14:30"}, "k.svg")


def test_pointing_at_a_position_lights_its_arc(server, page):
    page.goto(server.url + PARIS)
    wait_for_preview(page, "14:30")
    status, answer = resolved(page, address(page))
    rows = page.locator("#position-rows tr")
    cells = page.evaluate("""() => [...document.querySelectorAll('#position-rows tr')].map(row =>
        [row.cells[0].firstChild.textContent, row.cells[1].textContent, row.cells[2].textContent])""")
    assert cells == [[p["point"], p["sign"], p["degree"]] for p in answer["positions"]]
    assert [c[0] for c in cells] == ["Ascendant", "Sun", "Moon", "Mercury", "Venus", "Mars", "Jupiter", "Saturn"]
    assert "Placidus" in rows.first.inner_text()

    svg = page.context.request.get(wait_for_preview(page, "14:30")).body()
    arcs = sorted(
        ({"r": float(c.split('r="')[1].split('"')[0]),
          "dasharray": c.split('stroke-dasharray="')[1].split('"')[0],
          "dashoffset": c.split('stroke-dashoffset="')[1].split('"')[0]}
         for c in svg.decode().splitlines() if "stroke-dasharray" in c),
        key=lambda arc: arc["r"],
    )
    assert len(arcs) == 8
    lit = """() => [...document.querySelectorAll('#overlay .lit-arc')].map(c => ({
                 r: Number(c.getAttribute('r')), dasharray: c.getAttribute('stroke-dasharray'),
                 dashoffset: c.getAttribute('stroke-dashoffset')}))"""
    for index in (0, 2, 7):
        rows.nth(index).hover()
        assert page.evaluate(lit) == [arcs[index]]
        assert "lit" in rows.nth(index).get_attribute("class")
    page.mouse.move(5, 5)
    assert page.evaluate(lit) == []
    # A keyboard user lights it by focusing the row.
    rows.nth(1).focus()
    assert page.evaluate(lit) == [arcs[1]]


@pytest.mark.parametrize(
    "change, value, field, shown_in",
    [
        ("#place", "Xqzzyville", "place", "#error-place"),
        ("#lat", "80", "lat", "#error-lat"),
        ("#time", "02:30", "when", "#error-when"),
    ],
    ids=["unknown town", "polar", "spring gap"],
)
def test_after_an_error_the_last_emblem_is_not_shown_as_current(server, page, change, value, field, shown_in):
    start = "?place=Paris%2C+FR&when=2021-03-28+01%3A30" if field == "when" else PARIS
    if field == "lat":
        start = "?lat=48.85&lon=2.35&when=1990-05-17+14%3A30"
    page.goto(server.url + start)
    wait_for_preview(page, "when=")
    assert page.text_content("#zone-found") != ""
    page.fill(change, value)
    message = page.locator(shown_in)
    message.wait_for(state="visible", timeout=15000)
    status, answer = resolved(page, address(page))
    assert status == 422 and answer["field"] == field
    # The server's message, with no command-line flag in it.
    assert message.text_content().split(":")[0] == answer["error"].split(":")[0]
    assert "--" not in message.text_content()

    assert page.is_visible("#stale") and page.text_content("#stale").startswith("Not redrawn: ")
    assert page.get_attribute("#preview", "alt").startswith("Last good emblem, not redrawn.")
    faded = "s => Number(getComputedStyle(document.querySelector(s)).opacity)"
    for part in ("#preview", "#positions", "#summary"):
        assert page.evaluate(faded, part) < 0.5, part
    assert page.text_content("#zone-found") == ""
    assert page.get_attribute("#download-svg", "aria-disabled") == "true"
    assert page.get_attribute("#download-png", "href") is None


def test_a_doubled_hour_is_drawn_by_the_reading_picked(server, page, studio, tmp_path):
    page.goto(server.url + "?place=Paris%2C+FR&when=2021-10-31+02%3A30")
    page.locator("#readings").wait_for(state="visible", timeout=15000)
    assert page.text_content("#error-when") == (
        "2021-10-31 02:30 happens twice in Europe/Paris, at UTC+02:00 and again at UTC+01:00.")
    choices = page.locator("#reading-choices label")
    assert choices.all_text_contents() == [
        "02:30 at UTC+02:00, before the change", "02:30 at UTC+01:00, after the change"]
    svgs = []
    for index, offset in enumerate(["+02:00", "+01:00"]):
        choices.nth(index).click()
        source = wait_for_preview(page, "02:30" + offset)
        assert address(page)["when"] == "2021-10-31 02:30" + offset
        svg = page.context.request.get(source).body()
        when = {"place": "Paris, FR", "when": "2021-10-31 02:30" + offset}
        assert svg == drawn(studio, tmp_path, when, "fold%d.svg" % index)
        assert page.is_checked("#reading-%d" % index)
        svgs.append(svg)
    assert svgs[0] != svgs[1]
    assert summary(page)["UTC time"] == "2021-10-31 01:30 UTC"


@pytest.mark.parametrize(
    "query, kept, shown",
    [
        ({"when": "2021-10-31 02:30+01:00"}, "when", ("UTC time", "2021-10-31 01:30 UTC")),
        ({"when": "1500-03-01 12:00", "calendar": "gregorian"}, "calendar", ("Calendar", "Gregorian")),
    ],
)
def test_an_offset_or_a_calendar_in_a_link_survives_the_page(server, page, query, kept, shown):
    query = dict(query, place="Paris, FR")
    page.goto(server.url + "?" + "&".join("%s=%s" % (k, v.replace("+", "%2B").replace(" ", "+")) for k, v in query.items()))
    wait_for_preview(page, query["when"])
    # The page rewrote the address from its inputs and kept the link's value.
    assert address(page)[kept] == query[kept]
    assert summary(page)[shown[0]] == shown[1]
    again = page.context.new_page()
    again.goto(page.url)
    wait_for_preview(again, query["when"])
    assert address(again) == address(page)


@pytest.mark.parametrize(
    "date_keys, time_keys, message, invalid",
    [
        ("0517", "", "The date is incomplete", "#date"),
        ("", "1430", "Give the date as well as the time.", "#date"),
        ("05171990", "", "Give the local time, or tick \"Time unknown\".", "#time"),
        ("05171990", "14", "The time is incomplete", "#time"),
    ],
    ids=["no year", "time without date", "date without time", "no minutes"],
)
def test_an_incomplete_moment_is_refused_beside_its_field(server, page, date_keys, time_keys, message, invalid):
    page.goto(server.url + "?place=Paris%2C+FR")
    now = wait_for_preview(page, "place=Paris")
    for selector, keys in (("#date", date_keys), ("#time", time_keys)):
        if keys:
            page.focus(selector)
            page.keyboard.type(keys)
    page.focus("#first")
    wait_until(page, "m => document.getElementById('error-when').textContent.startsWith(m)", message)
    assert page.get_attribute(invalid, "aria-invalid") == "true"
    # Neither "now" nor midnight is drawn in its place.
    assert page.evaluate("() => document.getElementById('preview').src") == now
    assert page.is_visible("#stale")


def test_time_unknown_sends_the_date_alone(server, page):
    page.goto(server.url + "?place=Paris%2C+FR")
    page.fill("#date", "1990-05-17")
    page.check("#unknown")
    assert page.is_disabled("#time")
    wait_for_preview(page, "when=1990-05-17")
    assert address(page)["when"] == "1990-05-17"
    assert summary(page)["Local time"] == "1990-05-17 12:00 Europe/Paris (UTC+02:00), time unknown"
    assert any("noon" in text for text in page.locator("#warnings li").all_text_contents())
    page.reload()
    wait_for_preview(page, "when=1990-05-17")
    assert page.is_checked("#unknown")


def test_names_that_look_like_html_show_as_text(server, page):
    hostile = '"><img src=x onerror="window.hacked=1">'
    page.goto(server.url + "?place=Paris%2C+FR&when=2000-01-01+12%3A00&last=Doe")
    page.fill("#first", hostile)
    wait_until(page, "() => document.querySelector('#summary').textContent.includes('onerror')")
    assert hostile in page.text_content("#summary")
    assert page.locator("img[src=x]").count() == 0
    assert page.evaluate("() => window.hacked") is None

@pytest.fixture(params=[DESKTOP, PHONE], ids=["1280px", "390px"])
def sized(request, browser):
    opened, errors = open_page(browser, request.param)
    yield opened
    opened.context.close()
    assert errors == []


def audit(page):
    results = axe_playwright.Axe().run(page)
    blocking = [v for v in results.response["violations"] if v["impact"] in BLOCKING]
    assert blocking == [], results.generate_report()


def in_view(page, selector):
    box = page.locator(selector).bounding_box()
    size = page.viewport_size
    return box is not None and box["y"] >= 0 and box["y"] + box["height"] <= size["height"] and box["x"] + box["width"] <= size["width"]


def test_each_width_passes_the_audit_and_keeps_the_emblem_in_view(server, sized):
    sized.goto(server.url + LINK)
    source = wait_for_preview(sized, "last=Hopper")
    audit(sized)
    assert sized.evaluate("() => document.documentElement.scrollWidth") <= sized.viewport_size["width"]
    if sized.viewport_size == DESKTOP:
        # The emblem and its downloads without scrolling.
        for part in ("#preview", "#positions", "#download-svg", "#download-png", "#png-size"):
            assert in_view(sized, part), part
    else:
        # While the names are edited, the small emblem stays at the top, above the field.
        sized.locator("#last").scroll_into_view_if_needed()
        sized.fill("#last", "Lovelace")
        source = wait_for_preview(sized, "last=Lovelace")
        assert in_view(sized, "#mini-preview") and sized.is_visible("#mini-preview")
        assert sized.evaluate("() => document.getElementById('mini-preview').src") == source
        mini = sized.locator("#mini").bounding_box()
        assert mini["y"] + mini["height"] <= sized.locator("#last").bounding_box()["y"]
    # With an error shown, the emblem marked stale, and the suggestions open
    # with one highlighted.
    sized.fill("#time", "")
    sized.locator("#stale").wait_for()
    sized.fill("#place", "")
    sized.locator("#place").press_sequentially("Pari", delay=20)
    sized.locator("#suggestions li").first.wait_for()
    sized.keyboard.press("ArrowDown")
    audit(sized)
