"""The HTTP interface through Starlette's test client, with real render workers."""
import calendar
import re
import struct
from html.parser import HTMLParser
from pathlib import Path

import pytest
from starlette.testclient import TestClient

from glyphize_studio.web.app import STATIC, create_app
from .web_support import draw_args

ERROR_PREFIX = "glyphize-studio: error: "


@pytest.fixture(scope="module")
def client():
    with TestClient(create_app(workers=2)) as test_client:
        yield test_client


def draw_file(studio, tmp_path, query, *extra):
    """Runs `draw` for the query in an empty folder; the one file it wrote."""
    result = studio(*draw_args(query), *extra)
    assert result.code == 0, result.err
    (written,) = [p for p in Path(tmp_path).iterdir() if p.is_file()]
    return written


EMBLEMS = [
    {"place": "Paris, FR", "when": "1990-05-17 14:30", "first": "Jane", "last": "Doe"},
    {"place": "Paris, Texas", "when": "1975-11-02 08:05:30", "first": "Zoë", "last": "O'Brien"},
    {"lat": "-33.8568", "lon": "151.2153", "when": "2001-01-15 10:00", "zone": "Australia/Sydney"},
    {"lat": "64.1", "lon": "-21.9", "when": "1850-06-01 12:00Z"},
]


@pytest.mark.parametrize("query", EMBLEMS)
def test_the_svg_is_the_one_draw_writes_under_the_same_name(client, studio, tmp_path, query):
    written = draw_file(studio, tmp_path, query)
    response = client.get("/emblem.svg", params=dict(query, download="1"))
    assert response.status_code == 200, response.text
    assert response.headers["content-type"] == "image/svg+xml"
    assert response.content == written.read_bytes()
    disposition = response.headers["content-disposition"]
    assert disposition.startswith("attachment;")
    plain = re.sub(r"[^A-Za-z0-9._+-]", "_", written.name)
    assert 'filename="%s"' % plain in disposition


def test_the_png_is_the_one_draw_writes_at_that_size(client, studio, tmp_path):
    query = {"place": "Paris, FR", "when": "1990-05-17 14:30", "first": "Grace", "last": "Hopper"}
    (tmp_path / "out").mkdir()
    result = studio(*draw_args(query), "-o", str(tmp_path / "out" / "e.png"), "--size", "96")
    assert result.code == 0, result.err
    response = client.get("/emblem.png", params=dict(query, size="96"))
    assert response.status_code == 200, response.text
    assert response.headers["content-type"] == "image/png"
    assert response.content[:8] == b"\x89PNG\r\n\x1a\n"
    assert struct.unpack(">II", response.content[16:24]) == (96, 96)
    assert response.content == (tmp_path / "out" / "e.png").read_bytes()


def test_what_would_be_drawn_is_worked_out_as_draw_does(client):
    response = client.get("/api/resolve", params=EMBLEMS[0])
    assert response.status_code == 200
    summary = response.json()
    # 14:30 summer time in Paris is 12:30 UTC.
    assert summary["unix_time"] == calendar.timegm((1990, 5, 17, 12, 30, 0))
    assert (summary["zone"], summary["utc_offset"]) == ("Europe/Paris", "+02:00")
    assert summary["place"]["country"] == "FR"
    assert summary["file_name"] == "Doe_Jane.svg"
    assert summary["house_system"] == "Placidus"
    assert summary["positions"][1] == {"point": "Sun", "longitude": pytest.approx(56.343941, abs=1e-6),
                                       "sign": "Taurus", "degree": "26°20′"}
    assert response.headers["cache-control"] == "no-store"


@pytest.mark.parametrize(
    "query, field",
    [
        ({"place": "Qwxzyville"}, "place"),
        ({"place": "Paris, FR", "when": "2021-03-28 02:30"}, "when"),
        ({"place": "Paris, FR", "when": "2021-10-31 02:30"}, "when"),
        ({"place": "Paris, FR", "when": "yesterday"}, "when"),
        ({"place": "Paris, FR", "when": "9999-01-01 00:00"}, "when"),
        ({"place": "Tromsø", "when": "2000-01-01 12:00"}, "place"),
        ({"lat": "78.2", "lon": "15.6", "when": "2000-01-01 12:00"}, "lat"),
        ({"lat": "north", "lon": "2.3"}, "lat"),
        ({"lat": "48.8", "lon": "200"}, "lon"),
        ({"place": "Paris, FR", "zone": "Mars/Olympus"}, "zone"),
        ({"place": "Paris, FR", "first": "Jane"}, "last"),
        ({"place": "Paris, FR", "first": "!!!", "last": "Doe"}, "first"),
        ({"place": "Paris, FR", "first": "J" * 65, "last": "Doe"}, "first"),
    ],
)
def test_bad_input_is_a_422_with_the_line_draw_prints(client, studio, query, field):
    result = studio(*draw_args(query))
    assert result.code == 2 and result.err.startswith(ERROR_PREFIX), result.err
    message = result.err[len(ERROR_PREFIX):].strip()
    for path in ("/api/resolve", "/emblem.svg", "/emblem.png"):
        response = client.get(path, params=query)
        assert response.status_code == 422, (path, response.text)
        body = response.json()
        body.pop("readings", None)  # a doubled hour's two readings, checked with the moments
        assert body == {"error": message, "field": field}
        assert response.headers["cache-control"] == "no-store"


def test_a_doubled_hour_offers_its_two_readings_and_each_draws_as_draw_does(client, studio, tmp_path):
    query = {"place": "Paris, FR", "when": "2021-10-31 02:30"}
    response = client.get("/api/resolve", params=query)
    assert response.status_code == 422
    assert response.json() == {
        "error": "2021-10-31 02:30 happens twice in Europe/Paris, at UTC+02:00 and again at UTC+01:00: "
                 "add the offset meant, for example \"2021-10-31 02:30+02:00\"",
        "field": "when",
        "readings": [
            {"when": "2021-10-31 02:30+02:00", "offset": "+02:00", "label": "02:30 at UTC+02:00, before the change"},
            {"when": "2021-10-31 02:30+01:00", "offset": "+01:00", "label": "02:30 at UTC+01:00, after the change"},
        ],
    }
    drawn = []
    for number, reading in enumerate(response.json()["readings"]):
        picked = dict(query, when=reading["when"])
        svg = client.get("/emblem.svg", params=picked)
        assert svg.status_code == 200, svg.text
        folder = tmp_path / str(number)
        folder.mkdir()
        assert svg.content == draw_file(studio, folder, picked, "-o", str(folder / "e.svg")).read_bytes()
        drawn.append(svg.content)
    assert drawn[0] != drawn[1]


def test_the_calendar_is_an_input_and_the_summary_names_it(client):
    query = {"place": "Rome, IT", "when": "0044-03-15 12:00"}
    julian = client.get("/api/resolve", params=query).json()
    gregorian = client.get("/api/resolve", params=dict(query, calendar="gregorian")).json()
    assert (julian["calendar"], gregorian["calendar"]) == ("Julian", "Gregorian")
    assert gregorian["unix_time"] - julian["unix_time"] == 2 * 86_400  # the calendars 2 days apart in AD 44
    assert julian["data"]["zones"].startswith("IANA tzdata ")


@pytest.mark.parametrize(
    "path, params, field",
    [
        ("/emblem.png", {"place": "Paris", "size": "0"}, "size"),
        ("/emblem.png", {"place": "Paris", "size": "big"}, "size"),
        ("/api/places", {"q": "Paris", "limit": "0"}, "limit"),
        ("/api/places", {"q": "Paris", "limit": "many"}, "limit"),
    ],
)
def test_bad_sizes_and_limits_are_a_422_naming_them(client, path, params, field):
    response = client.get(path, params=params)
    assert response.status_code == 422
    body = response.json()
    assert body["field"] == field and body["error"]


@pytest.mark.parametrize(
    "query, first",
    [
        ("Paris", ("Paris", "FR")),
        ("Paris, Texas", ("Paris", "US")),
        ("tromso", ("Tromsø", "NO")),
    ],
)
def test_places_come_best_first_with_everything_a_suggestion_needs(client, query, first):
    response = client.get("/api/places", params={"q": query, "limit": "3"})
    assert response.status_code == 200
    found = response.json()
    assert 1 <= len(found) <= 3
    assert (found[0]["name"], found[0]["country"]) == first
    assert set(found[0]) >= {"name", "region", "country", "latitude", "longitude", "timezone", "population", "label"}
    # The label picks the same town again.
    again = client.get("/api/places", params={"q": found[0]["label"], "limit": "1"}).json()
    assert again[0] == found[0]


def test_an_empty_place_query_finds_nothing(client):
    assert client.get("/api/places", params={"q": "  "}).json() == []


HOSTILE = ['<script>alert(1)</script>', '"><img src=x onerror=alert(1)>', "Jane\r\nSet-Cookie: x=1"]


@pytest.mark.parametrize("name", HOSTILE)
def test_hostile_names_never_reach_html_or_headers(client, name):
    query = {"place": "Paris, FR", "when": "1990-05-17 14:30", "first": name, "last": name}
    page = client.get("/", params=query)
    assert page.status_code == 200 and "alert(1)" not in page.text and "Set-Cookie" not in page.text
    for path in ("/api/resolve", "/emblem.svg"):
        response = client.get(path, params=dict(query, download="1"))
        assert "set-cookie" not in response.headers
        assert response.headers["content-type"] in ("application/json", "image/svg+xml")
        assert "<script" not in response.text or response.headers["content-type"] == "application/json"
        disposition = response.headers.get("content-disposition", "")
        assert not re.search(r'[<>\r\n]|filename="[^"]*"[^;]', disposition)


class Links(HTMLParser):
    def __init__(self):
        super().__init__()
        self.links = []
        self.inline_scripts = 0

    def handle_starttag(self, tag, attrs):
        values = dict(attrs)
        self.links += [values[a] for a in ("src", "href") if a in values]
        if tag == "script" and "src" not in values:
            self.inline_scripts += 1
        assert not any(a.startswith("on") for a in values), "inline handler on <%s>" % tag


def test_the_page_needs_nothing_from_elsewhere(client):
    page = client.get("/")
    assert page.headers["content-type"].startswith("text/html")
    parser = Links()
    parser.feed(page.text)
    assert parser.inline_scripts == 0
    assert parser.links and all(link.startswith("/") and not link.startswith("//") for link in parser.links)
    for link in parser.links:
        assert client.get(link).status_code == 200, link
    for file in STATIC.iterdir():
        assert not re.search(r"(https?:)?//[a-z]", file.read_text().replace("http://www.w3.org/", "")), file


SECURITY = {
    "content-security-policy": re.compile(r"^default-src 'self';"),
    "x-content-type-options": re.compile(r"^nosniff$"),
}


@pytest.mark.parametrize(
    "method, path, status",
    [
        ("GET", "/", 200),
        ("HEAD", "/", 200),
        ("GET", "/static/app.js", 200),
        ("GET", "/emblem.svg?place=Paris&when=2000-01-01+12:00", 200),
        ("GET", "/emblem.svg?place=Qwxzyville", 422),
        ("GET", "/nowhere", 404),
        ("GET", "/static/../app.py", 404),
        ("GET", "/static/nothing.js", 404),
        ("POST", "/emblem.svg?place=Paris", 405),
        ("PUT", "/", 405),
        ("DELETE", "/api/places", 405),
        ("OPTIONS", "/", 405),
        ("GET", "/api/places?q=" + "a" * 3000, 414),
    ],
)
def test_every_answer_carries_the_security_headers(client, method, path, status):
    response = client.request(method, path)
    assert response.status_code == status
    for name, pattern in SECURITY.items():
        assert pattern.search(response.headers[name]), name
    if status >= 400:
        assert response.headers["cache-control"] == "no-store"
        if method != "HEAD":
            assert response.json()["error"]
    if status == 405:
        assert response.headers["allow"] == "GET, HEAD"
    if method == "HEAD":
        assert response.content == b""


def test_an_emblem_for_now_is_not_cached_and_one_for_a_moment_is(client):
    fixed = client.get("/emblem.svg", params={"place": "Paris", "when": "2000-01-01 12:00"})
    now = client.get("/emblem.svg", params={"place": "Paris"})
    assert fixed.headers["cache-control"].startswith("public")
    assert now.status_code == 200 and now.headers["cache-control"] == "no-store"
