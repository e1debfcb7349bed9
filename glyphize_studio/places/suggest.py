"""Towns to suggest for a name that matches none exactly: names a short edit
away from the query's (a typo), or that start with it, best first."""
from typing import List, Sequence

from . import index
from .query import Query, within
from .town import Place, place

# Names whose length differs by more than this are not taken for typos of the query.
LENGTH_SLACK = 2
CANDIDATES = 24
SCORE_CUTOFF = 70.0
PREFIXED = 4


def _close_keys(key: str) -> List[tuple]:
    """(key, score) of the names a typo away, from those that share the
    query's first letter (few typos are in the first)."""
    from rapidfuzz import fuzz, process  # only a refusal needs it

    candidates = [row[0] for row in index.rows(
        "SELECT key FROM spellings WHERE head = ? AND length BETWEEN ? AND ?",
        (key[0], len(key) - LENGTH_SLACK, len(key) + LENGTH_SLACK),
    )]
    found = process.extract(key, candidates, scorer=fuzz.ratio, limit=CANDIDATES, score_cutoff=SCORE_CUTOFF)
    return [(match, score) for match, score, _ in found]


def _prefixed_keys(key: str) -> List[tuple]:
    """(key, score) of the names of the most populous towns that start with the query."""
    from rapidfuzz import fuzz

    found = index.rows(
        "SELECT key, MAX(population) AS p FROM names WHERE key > ? AND key < ? GROUP BY key ORDER BY p DESC LIMIT ?",
        (key, key + "\uffff", PREFIXED),
    )
    return [(match, fuzz.ratio(key, match)) for match, _ in found]


def suggestions(query: Query, named: Sequence[frozenset], count: int = 3) -> List[Place]:
    """Up to ``count`` towns, each the most populous one that answers to a
    close name within the query's qualifiers, by closeness then population."""
    if not query.key:
        return []
    scored = {}
    for key, score in _close_keys(query.key) + _prefixed_keys(query.key):
        scored[key] = max(score, scored.get(key, 0.0))
    ranked = []
    for key, score in scored.items():
        for row in index.named(key):
            if within(row[3], row[9], list(named)):
                # Between names as close, one that the query starts: typing stopped early.
                ranked.append((-score, not key.startswith(query.key), -row[7], row[0], place(row)))
                break
    ranked.sort(key=lambda entry: entry[:4])
    chosen: List[Place] = []
    for *_, town in ranked:
        if town not in chosen:
            chosen.append(town)
    return chosen[:count]

