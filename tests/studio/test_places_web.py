"""Picking a town by its id, through the web interface's real workers."""
import pytest
from starlette.testclient import TestClient

from glyphize_studio.web.app import create_app


@pytest.fixture(scope="module")
def client():
    with TestClient(create_app(workers=1)) as test_client:
        yield test_client


def test_each_suggestion_carries_an_id_that_draws_that_town(client):
    found = client.get("/api/places", params={"q": "Portland", "limit": "5"}).json()
    ids = [town["id"] for town in found]
    assert len(set(ids)) == len(ids) >= 2 and all(isinstance(i, int) for i in ids)
    second = found[1]
    # The id decides the town; the place text is not searched again.
    resolved = client.get("/api/resolve", params={"placeid": str(second["id"]), "place": "Portland", "when": "2000-01-01 12:00"})
    assert resolved.status_code == 200, resolved.text
    body = resolved.json()
    assert body["place"]["id"] == second["id"]
    assert (body["latitude"], body["longitude"]) == (second["latitude"], second["longitude"])
    svg = client.get("/emblem.svg", params={"placeid": str(second["id"]), "when": "2000-01-01 12:00"})
    by_coordinates = client.get("/emblem.svg", params={
        "lat": repr(second["latitude"]), "lon": repr(second["longitude"]),
        "zone": second["timezone"], "when": "2000-01-01 12:00"})
    assert svg.status_code == 200 and svg.content == by_coordinates.content


@pytest.mark.parametrize("placeid", ["0", "12x", "-5", "99999999999", "9" * 40])
def test_an_unknown_id_is_a_422_naming_the_field(client, placeid):
    answer = client.get("/api/resolve", params={"placeid": placeid, "when": "2000-01-01 12:00"})
    assert answer.status_code == 422
    assert answer.json()["field"] == "placeid" and repr(placeid) in answer.json()["error"]
