"""What a person typed for a place, taken apart: "Boston, MA, USA" is the
name "boston" qualified by "ma" and "usa"; a label's trailing coordinates,
"Ashford, England, GB (51.43, -0.46)", say which of two namesakes."""
import re
from dataclasses import dataclass
from typing import FrozenSet, List, Optional, Tuple

from . import index
from .keys import search_key

_NEAR = re.compile(r"\(\s*(-?\d{1,2}(?:\.\d+)?)\s*,\s*(-?\d{1,3}(?:\.\d+)?)\s*\)\s*$")
# Areas are named by (country, region code); a country's own names by (country, "").
Area = Tuple[str, str]


@dataclass(frozen=True)
class Query:
    typed: str
    name: str  # the town's name as typed
    key: str
    qualifiers: Tuple[str, ...]  # search keys of the texts after commas
    qualifier_texts: Tuple[str, ...]  # those texts as typed
    near: Optional[Tuple[float, float]]


def parse(text: str) -> Query:
    typed = text.strip()
    near = None
    match = _NEAR.search(typed)
    rest = typed
    if match:
        near = (float(match.group(1)), float(match.group(2)))
        rest = typed[: match.start()]
    name, *qualifiers = rest.split(",")
    texts = tuple(q.strip() for q in qualifiers if search_key(q))
    return Query(typed, name.strip(), search_key(name), tuple(search_key(q) for q in texts), texts, near)


def areas(key: str, prefix: bool = False) -> FrozenSet[Area]:
    """The regions and countries that answer to ``key`` (or to a name that starts with it)."""
    if prefix:
        found = index.rows("SELECT DISTINCT country, region_code FROM areas WHERE key >= ? AND key < ?", (key, key + "\uffff"))
    else:
        found = index.rows("SELECT country, region_code FROM areas WHERE key = ?", (key,))
    return frozenset((country, code) for country, code in found)


def qualifier_areas(query: Query, last_as_prefix: bool = False) -> List[FrozenSet[Area]]:
    """For each qualifier, the areas it names."""
    count = len(query.qualifiers)
    return [areas(q, prefix=last_as_prefix and i == count - 1) for i, q in enumerate(query.qualifiers)]


def within(country: str, region_code: str, named: List[FrozenSet[Area]]) -> bool:
    """True when every qualifier names the town's country or its region."""
    return all((country, "") in areas_ or (country, region_code) in areas_ for areas_ in named)


def unknown_qualifiers(query: Query, named: List[FrozenSet[Area]]) -> List[str]:
    """The qualifiers as typed that name no region or country at all."""
    return [text for text, areas_ in zip(query.qualifier_texts, named) if not areas_]
