"""Towns by name, from the gazetteer's index: what people type, what is refused."""
import os
import random
import threading
import time

import glyphize
import pytest

from glyphize_studio import gazetteer, places
from glyphize_studio.emblem import EmblemRequest, resolve
from glyphize_studio.errors import StudioError
from glyphize_studio.places import index

SCALE = float(os.environ.get("GLYPHIZE_TEST_SCALE", "1"))


@pytest.mark.parametrize(
    "query, label",
    [
        # Small towns, with the region or country people name them by.
        ("Ludlow, England", "Ludlow, England, GB"),
        ("Whitby, England", "Whitby, England, GB"),
        ("Óbidos, Portugal", "Óbidos, Leiria, PT"),
        ("obidos, pt", "Óbidos, Leiria, PT"),
        ("Hallstatt", "Hallstatt, Upper Austria, AT"),
        ("Hallstatt, Oberösterreich", "Hallstatt, Upper Austria, AT"),
        ("Skagen", "Skagen, North Denmark, DK"),  # its own name, before Schagen's Danish one
        ("Hope, Arkansas", "Hope, Arkansas, US"),
        # Regions by English and local names and abbreviations.
        ("Toronto, Ontario", "Toronto, Ontario, CA"),
        ("Toronto, ON", "Toronto, Ontario, CA"),
        ("Sydney, NSW", "Sydney, New South Wales, AU"),
        ("Munich, Bavaria", "Munich, Bavaria, DE"),
        ("München, Bayern", "Munich, Bavaria, DE"),
        ("Paris", "Paris, Île-de-France, FR"),
        ("Paris, Texas", "Paris, Texas, US"),
        ("Paris, TX, US", "Paris, Texas, US"),
        ("Boston, MA, USA", "Boston, Massachusetts, US"),
        ("Manchester, England", "Manchester, England, GB"),
        ("Cardiff, Wales", "Cardiff, Wales, GB"),
        ("Bern, BE, CH", "Bern, Bern, CH"),  # BE is Bern's canton here, not Belgium
        # Countries by English, own-language and short names.
        ("London, UK", "London, England, GB"),
        ("New York, USA", "New York City, New York, US"),
        ("Berlin, Deutschland", "Berlin, Berlin, DE"),
        ("Sevilla, España", "Sevilla, Andalusia, ES"),
        ("Istanbul, Türkiye", "Istanbul, İstanbul, TR"),
        ("Prague, Czech Republic", "Prague, Praha, CZ"),
        ("Prague, Czechia", "Prague, Praha, CZ"),
        ("Busan, South Korea", "Busan, Busan, KR"),
        # Other scripts, alternate and historical names.
        ("東京", "Tokyo, Tokyo, JP"),
        ("北京", "Beijing, Beijing, CN"),
        ("Москва", "Moscow, Moscow, RU"),
        ("Αθήνα", "Athens, Attica, GR"),
        ("Calcutta", "Kolkata, West Bengal, IN"),
        ("Bombay", "Mumbai, Mahārāshtra, IN"),
        ("Leningrad", "Saint Petersburg, St.-Petersburg, RU"),
        ("Königsberg", "Kaliningrad, Kaliningrad, RU"),
        ("SAINT-ETIENNE", "Saint-Étienne, Rhone-Alpes, FR"),
        ("Tromso", "Tromsø, Troms, NO"),
    ],
)
def test_what_people_type_finds_their_town(query, label):
    best, _ = places.find_one(query)
    assert best.label() == label
    assert places.find_one(best.label())[0] == best


@pytest.mark.parametrize(
    "query, named",
    [
        ("St Petersburg", ["St. Petersburg, Florida, US"]),  # drawn for Russia's
        ("Saint Petersburg", ["St. Petersburg, Florida, US"]),
        ("Portland", ["Portland, Maine, US"]),
        ("Calcutta", []),  # no village of that name is worth a word beside Kolkata
        ("Paris", []),
    ],
)
def test_namesakes_a_person_could_mean_are_named(query, named):
    _, others = places.find_one(query)
    assert [p.label() for p in others][: len(named) or None] == named


@pytest.mark.parametrize(
    "query, first",
    [
        # Typos: refused, with the town meant first.
        ("Halstatt", "Hallstatt, Upper Austria, AT"),
        ("Lndon", "London, England, GB"),
        ("Pariss", "Paris, Île-de-France, FR"),
        ("Whitbey, England", "Whitby, England, GB"),
        ("Manchestre", "Manchester, England, GB"),
        # The start of a name is not a name.
        ("Hallstat", "Hallstatt, Upper Austria, AT"),
        ("Manchest", "Manchester, England, GB"),
        # A right name in the wrong place names the towns of that name.
        ("Paris, Germany", "Paris, Île-de-France, FR"),
        ("Paris, Narnia", "Paris, Île-de-France, FR"),
    ],
)
def test_anything_but_a_name_is_refused_with_the_right_suggestion_first(query, first):
    with pytest.raises(StudioError) as refused:
        places.find_one(query)
    message = str(refused.value)
    assert refused.value.field == "place" and "\n" not in message and "--" not in message
    assert "did you mean %s" % first in message, message


def test_a_refusal_says_what_the_gazetteer_covers_or_which_qualifier_it_does_not_know():
    with pytest.raises(StudioError, match=r"^no town called 'Xqzzyv' in the gazetteer \(towns of 500 people or more\): "
                                          r"check the spelling, or give the coordinates instead$"):
        places.find_one("Xqzzyv")
    with pytest.raises(StudioError, match=r"^'Narnia' names no region or country that the gazetteer knows"):
        places.find_one("Paris, Narnia")
    with pytest.raises(StudioError, match=r"^no town called 'Paris' in 'FR' at 1.00, 2.00: did you mean Paris, Île-de-France, FR"):
        places.find_one("Paris, FR (1, 2)")
    with pytest.raises(StudioError, match=r"^no town called 'aaaaaaaa[a]*…' in the gazetteer"):
        places.find_one("a" * 10000)
    with pytest.raises(StudioError, match=r"^after the town's name give at most its region and its country"):
        places.find_one("Paris" + ", x" * 1000)


def test_suggestions_while_typing_list_each_town_once_with_names_first():
    found = places.search("Springf", limit=10)
    assert len(found) == 10 and len({p.id for p in found}) == 10
    assert all(p.name.startswith("Springf") for p in found)
    assert [p.population for p in found] == sorted((p.population for p in found), reverse=True)
    exact = places.search("Portland", limit=5)
    assert [p.name for p in exact[:3]] == ["Portland"] * 3
    # The last qualifier may be cut short while it is being typed.
    assert [p.label() for p in places.search("Paris, Tex", limit=3)] == ["Paris, Texas, US"]
    assert places.search("  ") == [] and places.search("Paris, Narnia") == []


def _towns_sample(count: int):
    ids = [row[0] for row in index.rows("SELECT id FROM towns ORDER BY id")]
    return random.Random(18).sample(ids, count)


def test_every_towns_label_typed_back_finds_that_town():
    """Over a random sample of the gazetteer: namesakes in one region are
    told apart by the coordinates at the end of the label."""
    wrong = []
    for ident in _towns_sample(max(300, int(3000 * SCALE))):
        town = places.find_by_id(str(ident))
        found, _ = places.find_one(town.label())
        if found.id != ident:
            wrong.append((town.label(), found.label()))
    assert wrong == [], wrong


def test_a_namesakes_label_ends_with_its_coordinates():
    """Where a bigger town of the same region answers to the same name."""
    rows = index.rows("SELECT id FROM towns WHERE namesake = 1 ORDER BY population DESC LIMIT 10")
    assert len(rows) == 10
    for (ident,) in rows:
        town = places.find_by_id(str(ident))
        plain = ", ".join((town.name, town.region, town.country) if town.region else (town.name, town.country))
        assert town.label() == "%s (%.2f, %.2f)" % (plain, town.latitude, town.longitude)
        assert places.find_one(town.label())[0] == town
        assert places.find_one(plain)[0] != town


@pytest.mark.parametrize("query", ["Óbidos, Portugal", "東京", "Ashford, England, GB (51.43, -0.46)"])
def test_a_town_is_drawn_as_the_module_draws_its_coordinates(studio, tmp_path, query):
    when = "1990-05-17 14:30"
    emblem = resolve(EmblemRequest(place=query, when=when))
    result = studio("draw", "--place", query, "--when", when, "-o", "town.svg")
    assert result.code == 0, result.err
    expected = tmp_path / "module.svg"
    glyphize.drawSigil(emblem.latitude, emblem.longitude, emblem.epoch, emblem.square_text, emblem.radial_text, str(expected))
    assert (tmp_path / "town.svg").read_bytes() == expected.read_bytes()
    assert result.out.startswith(emblem.place.label() + " (")


def test_the_index_is_built_once_and_then_reused(gazetteer_cache):
    places.search("Paris")
    path = gazetteer.index_path()
    assert os.path.dirname(path) == str(gazetteer_cache)
    built = os.stat(path).st_mtime_ns
    index.forget()  # as a new process would start
    assert places.search("Lyon", limit=1)[0].country == "FR"
    assert os.stat(path).st_mtime_ns == built


def test_the_index_is_named_after_the_data(monkeypatch, tmp_path):
    changed = tmp_path / "areas.json"
    changed.write_bytes(open(gazetteer.AREAS_FILE, "rb").read() + b" ")
    before = gazetteer.index_path()
    monkeypatch.setattr(gazetteer, "AREAS_FILE", str(changed))
    gazetteer._areas_text.cache_clear()
    try:
        assert gazetteer.index_path() != before
    finally:
        monkeypatch.undo()
        gazetteer._areas_text.cache_clear()
    assert gazetteer.index_path() == before


def test_the_places_command_lists_one_town_a_line(studio):
    result = studio("places", "Paris, Texas")
    assert result.code == 0
    assert result.out == "Paris\tTexas\tUS\t33.66094\t-95.55551\tAmerica/Chicago\tParis, Texas, US\n"
    limited = studio("places", "Springfield", "--limit", "2")
    assert len(limited.out.splitlines()) == 2


def test_rebuild_index_builds_from_the_data_and_says_so(studio, tmp_path, monkeypatch):
    """--rebuild-index writes a fresh index where the cache folder says,
    here from two stand-in towns, and says on stderr how long it took; the
    answers remembered from the index before are not given for the new one."""
    assert places.search("Zoetown") == [] and places.find_one("Paris, FR")[0].country == "FR"
    towns = [
        ((1, "Zoëtown", "zoetown", "ZZ", "01", "Nowhere", "nowhere", 10.5, 20.25, 20000, "Etc/UTC", "Etc/UTC", ""), ["zoetown"]),
        ((2, "Zoëville", "zoeville", "ZZ", "01", "Nowhere", "nowhere", 11.0, 21.0, 90000, "Etc/UTC", "Etc/UTC", ""), ["zoeville", "zoetown"]),
    ]
    monkeypatch.setenv("GLYPHIZE_STUDIO_CACHE", str(tmp_path / "cache"))
    monkeypatch.setattr(gazetteer, "_towns", lambda: iter(towns))
    monkeypatch.setattr(gazetteer, "_area_rows", lambda: iter([("zedland", "ZZ", ""), ("nowhere", "ZZ", "01")]))
    try:
        result = studio("places", "--rebuild-index", "Zoetown, Zedland")
        assert result.code == 0, result.err
        assert result.out.splitlines() == [
            "index rebuilt at %s" % gazetteer.index_path(),
            # Its own name outranks the bigger town's other name.
            "Zoëtown\tNowhere\tZZ\t10.50000\t20.25000\tEtc/UTC\tZoëtown, Nowhere, ZZ",
            "Zoëville\tNowhere\tZZ\t11.00000\t21.00000\tEtc/UTC\tZoëville, Nowhere, ZZ",
        ]
        assert result.err.startswith("glyphize-studio: built the gazetteer's index in ")
        assert sorted(os.listdir(str(tmp_path / "cache"))) == [".places.lock", os.path.basename(gazetteer.index_path())]
        with pytest.raises(StudioError, match="'FR' names no region or country"):
            places.find_one("Paris, FR")
    finally:
        index.forget()


def test_processes_that_start_together_build_the_index_once(tmp_path, monkeypatch):
    monkeypatch.setenv("GLYPHIZE_STUDIO_CACHE", str(tmp_path / "cache"))
    monkeypatch.setattr(gazetteer, "_towns", lambda: iter([]))
    monkeypatch.setattr(gazetteer, "_area_rows", lambda: iter([]))
    builds = []
    real_build = gazetteer.build

    def slow_build(path):
        builds.append(path)
        time.sleep(0.3)  # long enough for the other to arrive while it builds
        real_build(path)

    monkeypatch.setattr(gazetteer, "build", slow_build)
    connections = []
    starters = [threading.Thread(target=lambda: connections.append(gazetteer.connect())) for _ in range(2)]
    for starter in starters:
        starter.start()
    for starter in starters:
        starter.join()
    assert len(builds) == 1 and len(connections) == 2
    for connection in connections:
        assert connection.execute("SELECT count(*) FROM towns").fetchone() == (0,)
        connection.close()
