"""Towns by name, from the gazetteer's index."""
import os

import pytest

from glyphize_studio import gazetteer, places
from glyphize_studio.errors import StudioError


@pytest.mark.parametrize(
    "query, name, region, country, zone",
    [
        ("Paris", "Paris", "11", "FR", "Europe/Paris"),  # the capital before Paris, Texas
        ("paris, fr", "Paris", "11", "FR", "Europe/Paris"),
        ("Paris, France", "Paris", "11", "FR", "Europe/Paris"),
        ("Paris, Texas", "Paris", "Texas", "US", "America/Chicago"),
        ("Paris, TX, US", "Paris", "Texas", "US", "America/Chicago"),
        ("Portland, US", "Portland", "Oregon", "US", "America/Los_Angeles"),
        ("Portland, Maine", "Portland", "Maine", "US", "America/New_York"),
        ("Sao Paulo", "São Paulo", "27", "BR", "America/Sao_Paulo"),  # marks do not matter
        ("SAINT ETIENNE", "Saint-Étienne", "84", "FR", "Europe/Paris"),
        ("Tromso", "Tromsø", "18", "NO", "Europe/Oslo"),
    ],
)
def test_best_match(query, name, region, country, zone):
    best = places.search(query, limit=1)[0]
    assert (best.name, best.region, best.country, best.timezone) == (name, region, country, zone)


def test_exact_names_come_before_partial_ones_then_by_population():
    found = places.search("Springfield", limit=10)
    exact = [p for p in found if p.name == "Springfield"]
    assert found[: len(exact)] == exact and len(exact) >= 3
    assert [p.population for p in exact] == sorted((p.population for p in exact), reverse=True)
    assert all(p.name.startswith("Springfield") for p in found)


def test_a_qualifier_that_names_nothing_finds_nothing():
    assert places.search("Paris, Narnia") == []


def test_an_ambiguous_name_gives_the_best_and_the_next_ones():
    best, others = places.find_one("Portland")
    assert best.region == "Oregon"
    assert [p.label() for p in others[:2]] == ["Portland, Maine, US", "Portland, Texas, US"]


def test_an_unknown_name_suggests_close_ones():
    with pytest.raises(StudioError) as raised:
        places.find_one("Pariss")
    assert str(raised.value).startswith("no town called 'Pariss' in the gazetteer")
    assert "did you mean Paris, FR" in str(raised.value)
    assert raised.value.field == "place"


def test_the_index_is_built_once_and_then_reused(gazetteer_cache):
    places.search("Paris")
    path = gazetteer.index_path()
    assert os.path.dirname(path) == str(gazetteer_cache)
    built = os.stat(path).st_mtime_ns
    places._connection = None  # as a new process would start
    assert places.search("Lyon", limit=1)[0].country == "FR"
    assert os.stat(path).st_mtime_ns == built


def test_the_places_command_lists_one_town_a_line(studio):
    result = studio("places", "Paris, Texas")
    assert result.code == 0
    assert result.out == "Paris\tTexas\tUS\t33.66094\t-95.55551\tAmerica/Chicago\n"
    limited = studio("places", "Springfield", "--limit", "2")
    assert len(limited.out.splitlines()) == 2
