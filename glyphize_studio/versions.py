"""The versions of the data that decide an emblem, as `draw -v` and
/api/resolve show them."""
from typing import Dict

from . import gazetteer, zones


def data_versions() -> Dict[str, str]:
    return {"gazetteer": gazetteer.data_versions()["gazetteer"], "zone polygons": zones.polygons_version()}
