"""Towns by name: exact names find a town, anything else is refused with
suggestions, so that no other town is ever drawn in silence."""
from typing import Dict, List, Optional, Tuple

from ..errors import StudioError
from . import index
from .query import Query, parse, qualifier_areas, unknown_qualifiers, within
from .suggest import suggestions
from .town import COLUMNS, Place, place

COVERAGE = "towns of 500 people or more"
# A namesake is named beside the town drawn when a person could mean it: a
# town this big, or one at least this fraction of the drawn one's size.
RUNNER_UP_POPULATION = 100000
RUNNER_UP_SHARE = 0.1
RUNNER_UPS = 3
# More names than this that start with a query are read in order of population.
MANY = 300
# A place is a town's name with at most its region and country (and a county, say).
QUALIFIERS = 3
QUOTED = 60
# A label's coordinates have two decimals.
NEAR_DEGREES = 0.006
# The towns found for the texts a batch names again and again, by the
# index's generation and the text.
_FOUND: Dict[Tuple[int, str], Tuple[Place, List[Place]]] = {}
FOUND_REMEMBERED = 1024

# The towns whose own name (FROM towns) or any name (FROM names) starts with a key.
_STARTING = "SELECT " + COLUMNS + ", towns.region_code FROM %s WHERE {0}.key > ? AND {0}.key < ?"
_SOURCES = {
    True: ("towns", "towns", "towns INDEXED BY towns_by_population"),
    False: ("names", "names JOIN towns ON towns.id = names.town",
            "names INDEXED BY names_by_population JOIN towns ON towns.id = names.town"),
}


def _exact(query: Query, last_as_prefix: bool = False) -> Tuple[List[Place], List[tuple]]:
    """(the towns with the query's name within its qualifiers, the rows of
    those without the qualifiers), best first (see index.named). The rows
    are made towns only for a refusal."""
    rows = index.named(query.key)
    named = qualifier_areas(query, last_as_prefix)
    return [place(row) for row in rows if within(row[3], row[9], named)], rows


def _near(towns: List[Place], near: Tuple[float, float]) -> List[Place]:
    return [t for t in towns if abs(t.latitude - near[0]) <= NEAR_DEGREES and abs(t.longitude - near[1]) <= NEAR_DEGREES]


def search(text: str, limit: int = 10) -> List[Place]:
    """Towns for a query as it is being typed, each once, best first: those
    with the name itself (as find_one ranks them), then, while no comma has
    been typed, those whose own name starts with it, then those with another
    name that does, each most populous first. The last qualifier may be cut
    short ("Paris, Tex")."""
    query = parse(text)
    if not query.key or len(query.qualifiers) > QUALIFIERS:
        return []
    exact, _ = _exact(query, last_as_prefix=True)
    if query.near is not None:
        exact = _near(exact, query.near)
    found = exact[:limit]
    # A name followed by a comma is typed whole: only towns of that name then.
    if len(found) < limit and query.near is None and not query.qualifiers:
        for own in (True, False):
            for row in _starting_with(query.key, 4 * limit, own):
                town = place(row)
                if town not in found:
                    found.append(town)
            if len(found) >= limit:
                break
    return found[:limit]


def _starting_with(key: str, count: int, own: bool) -> List[tuple]:
    """About ``count`` rows of the towns whose own name (``own``) or any of
    whose names starts with ``key`` (and is longer), most populous first.
    Few names start with most keys: those are read by key and sorted; a
    short key starts many, which are read in order of population instead."""
    table, by_key, by_population = _SOURCES[own]
    select = _STARTING.format(table)
    end = key + "\uffff"
    rows = index.rows(select % by_key + " LIMIT ?", (key, end, MANY))
    if len(rows) < MANY:
        return sorted(rows, key=lambda row: (-row[7], row[0]))[:count]
    return index.rows(select % by_population + " ORDER BY %s.population DESC LIMIT ?" % table, (key, end, count))


def _runner_ups(best: Place, others: List[Place]) -> List[Place]:
    """The namesakes that a person could have meant."""
    floor = min(RUNNER_UP_POPULATION, best.population * RUNNER_UP_SHARE)
    return [p for p in others if p.population >= floor][:RUNNER_UPS]


def _quoted(text: str) -> str:
    """``text`` quoted, cut short if a person could not have meant it whole."""
    return repr(text if len(text) <= QUOTED else text[: QUOTED - 1] + "…")


def _refusal(query: Query, everywhere: List[Place]) -> StudioError:
    named = qualifier_areas(query)
    unknown = unknown_qualifiers(query, named)
    if unknown:
        problem = "%s names no region or country that the gazetteer knows" % _quoted(unknown[0])
        close = everywhere[:3] or suggestions(query, [])
    elif everywhere:
        problem = "no town called %s" % _quoted(query.name)
        if query.qualifier_texts:
            problem += " in " + ", ".join(_quoted(q) for q in query.qualifier_texts)
        if query.near is not None:
            problem += " at %.2f, %.2f" % query.near
        close = everywhere[:3]
    else:
        problem = "no town called %s in the gazetteer (%s)" % (_quoted(query.name), COVERAGE)
        close = suggestions(query, named)
    hint = "did you mean %s? Or" % " or ".join(p.label() for p in close) if close else "check the spelling, or"
    return StudioError("%s: %s give the coordinates instead" % (problem, hint), field="place")


def find_one(text: str) -> Tuple[Place, List[Place]]:
    """The town for ``text`` and the namesakes a person could have meant.

    Any of a town's names, in any script, counts; among the towns with the
    name, within the qualifiers, the most populous is taken. A name that is
    none of a town's names (a typo, the start of a name) is refused with
    suggestions: a StudioError. A town found before is answered from memory
    while the index stays the same.
    """
    key = (index.generation(), text)
    found = _FOUND.get(key)
    if found is None:
        found = _find_one(text)
        if len(_FOUND) >= FOUND_REMEMBERED:
            _FOUND.clear()
        _FOUND[key] = found
    return found[0], list(found[1])


def _find_one(text: str) -> Tuple[Place, List[Place]]:
    query = parse(text)
    if not query.key:
        raise StudioError("give a town, for example \"Paris, FR\"", field="place")
    if len(query.qualifiers) > QUALIFIERS:
        raise StudioError("after the town's name give at most its region and its country, "
                          "for example \"Boston, MA, USA\"", field="place")
    exact, rows = _exact(query)
    if query.near is not None:
        exact = _near(exact, query.near)
    if not exact:
        raise _refusal(query, [place(row) for row in rows])
    return exact[0], _runner_ups(exact[0], exact[1:])


def find_by_id(placeid: str) -> Place:
    """The town of a GeoNames id, given as text (a pick from the suggestions)."""
    text = placeid.strip()
    rows: Optional[list] = None
    if text.isdigit() and len(text) <= 12:
        rows = index.rows("SELECT " + COLUMNS + " FROM towns WHERE id = ?", (int(text),))
    if not rows:
        raise StudioError("no town has the id %r in the gazetteer" % text, field="placeid")
    return place(rows[0])
