"""Each town's zone, where GeoNames' recorded zone and the polygons disagree."""
import random

import pytest

from glyphize_studio import gazetteer, places, zones
from glyphize_studio.places import index

ZONES = "SELECT id, name, country, timezone, recorded_zone, point_zone, latitude, longitude FROM towns"


@pytest.fixture(scope="module")
def disagreements():
    return index.rows(ZONES + " WHERE recorded_zone != point_zone")


def test_every_town_where_the_sources_disagree_follows_the_rule(disagreements):
    listed = gazetteer.zone_countries()
    assert len(disagreements) > 100
    wrong = [row for row in disagreements if row[3] != zones.town_zone(row[2], row[4], row[5], listed)]
    assert wrong == []
    # Both sources win somewhere.
    taken = {row[3] == row[5] for row in disagreements}
    assert taken == {True, False}


@pytest.mark.parametrize(
    "query, zone",
    [
        ("Vincennes, Indiana", "America/Indiana/Vincennes"),  # GeoNames records America/Chicago
        ("Hekou, Yunnan", "Asia/Shanghai"),  # a polygon puts it in Asia/Bangkok
    ],
)
def test_a_town_keeps_its_own_countrys_zone(query, zone):
    assert places.find_one(query)[0].timezone == zone


@pytest.mark.parametrize(
    "country, recorded, at_point, zone",
    [
        ("US", "America/Chicago", "America/Indiana/Vincennes", "America/Indiana/Vincennes"),
        ("CN", "Asia/Shanghai", "Asia/Bangkok", "Asia/Shanghai"),
        ("CN", "Asia/Shanghai", "", "Asia/Shanghai"),  # no polygon: at sea
    ],
)
def test_the_rule(country, recorded, at_point, zone):
    assert zones.town_zone(country, recorded, at_point, gazetteer.zone_countries()) == zone


def test_the_shipped_zones_at_the_coordinates_are_the_polygons_of_the_pinned_version(disagreements):
    for row in random.Random(18).sample(disagreements, 40):
        assert (zones.zone_at(row[6], row[7]) or "") == row[5], row[1]
