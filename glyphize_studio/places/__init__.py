"""Towns by name, from the offline gazetteer (GeoNames' towns of 500 people
or more, with their names in every script; see gazetteer.py for its index)."""
from .index import rebuild as rebuild_index
from .match import COVERAGE, find_by_id, find_one, search
from .town import Place

__all__ = ["COVERAGE", "Place", "find_by_id", "find_one", "rebuild_index", "search"]
