"""The gazetteer's speed: the page's suggestions while a person types, and one look-up.

    python benchmarks/studio_places.py [--rounds N] [--quick]

1. Index: builds the gazetteer's index in a scratch cache folder (or uses
   $GLYPHIZE_STUDIO_CACHE's) and reports the time and the file's size.
2. Look-ups: `find_one` in-process for towns typed whole, median and p99.
3. Suggestions: a real `glyphize-studio serve` on loopback; each town typed
   a letter at a time, one GET /api/places?q=…&limit=10 per letter on one
   keep-alive connection, as the page asks; p50, p99 and maximum latency.
"""
import argparse
import http.client
import os
import statistics
import sys
import tempfile
import time
from pathlib import Path
from typing import List, Sequence
from urllib.parse import urlencode, urlsplit

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "studio"))
from web_server import Server  # noqa: E402

TYPED = ["Ludlow, England", "Whitby, England", "Óbidos, Portugal", "Hallstatt", "Toronto, Ontario",
         "Sydney, NSW", "Munich, Bavaria", "Berlin, Deutschland", "Istanbul, Türkiye", "Boston, MA, USA",
         "東京", "北京", "Москва", "San José, Costa Rica", "Springfield, Illinois", "St Petersburg",
         "Saint-Étienne", "Neustadt an der Weinstraße", "Kolkata", "Reykjavík", "Zürich", "Nairobi"]
SUGGESTIONS_P99_LIMIT = 0.050  # seconds
QUERY_LIMIT = 0.020


def percentile(values: Sequence[float], share: float) -> float:
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def build_index() -> None:
    from glyphize_studio import gazetteer

    path = gazetteer.index_path()
    started = time.perf_counter()
    if not os.path.exists(path):
        gazetteer.build(path)
    print("index: %s, %.1f s, %.0f MB" % (
        "built" if time.perf_counter() - started > 1 else "already built",
        time.perf_counter() - started, os.path.getsize(path) / 1e6))


def look_ups(rounds: int) -> float:
    from glyphize_studio import places

    times: List[float] = []
    for _ in range(rounds):
        for text in TYPED:
            started = time.perf_counter()
            places.find_one(text)
            times.append(time.perf_counter() - started)
    p99 = percentile(times, 0.99)
    print("find_one: %d look-ups, median %.2f ms, p99 %.2f ms" % (len(times), statistics.median(times) * 1e3, p99 * 1e3))
    return p99


def suggestions(rounds: int) -> float:
    server = Server("--workers", "1")
    try:
        address = urlsplit(server.url)
        connection = http.client.HTTPConnection(address.hostname, address.port, timeout=30)
        times: List[float] = []
        for _ in range(rounds):
            for text in TYPED:
                for end in range(1, len(text) + 1):
                    started = time.perf_counter()
                    connection.request("GET", "/api/places?" + urlencode({"q": text[:end], "limit": "10"}))
                    answer = connection.getresponse()
                    answer.read()
                    times.append(time.perf_counter() - started)
                    if answer.status != 200:
                        raise SystemExit("/api/places answered %d for %r" % (answer.status, text[:end]))
        connection.close()
    finally:
        server.stop()
    p99 = percentile(times, 0.99)
    print("/api/places while typing: %d requests, p50 %.1f ms, p99 %.1f ms, max %.1f ms" % (
        len(times), percentile(times, 0.5) * 1e3, p99 * 1e3, max(times) * 1e3))
    return p99


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=5, help="times each town is typed (default 5)")
    parser.add_argument("--quick", action="store_true", help="one round: a check that it all works")
    options = parser.parse_args()
    rounds = 1 if options.quick else options.rounds
    with tempfile.TemporaryDirectory() as folder:
        os.environ.setdefault("GLYPHIZE_STUDIO_CACHE", os.path.join(folder, "cache"))
        print("Python %s, %d cores" % (sys.version.split()[0], os.cpu_count() or 0))
        build_index()
        query_p99 = look_ups(rounds)
        typing_p99 = suggestions(rounds)
    if options.quick:
        return 0
    slow = [what for what, p99, limit in (("find_one", query_p99, QUERY_LIMIT),
                                         ("/api/places", typing_p99, SUGGESTIONS_P99_LIMIT)) if p99 > limit]
    if slow:
        print("slower than the limit: %s" % ", ".join(slow))
    return 1 if slow else 0


if __name__ == "__main__":
    sys.exit(main())
