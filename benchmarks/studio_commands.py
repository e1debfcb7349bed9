"""Whole-command cost of `glyphize-studio draw` against the module's own
`glyphize LAT LON EPOCH`, each started as a fresh process, as people run them.

    python benchmarks/studio_commands.py [--runs N] [--quick]

The commands run in turn, in an order that turns by one place per round, in
a scratch folder; the gazetteer index is built before timing (the cost of
first use is reported apart). Reported: median and minimum wall time per
command and the ratios of the medians and minima to the module's command.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from typing import Dict, List

LAT, LON, EPOCH = "48.8566", "2.3522", "642947400"
WHEN = "1990-05-17 14:30"


def script(name: str) -> str:
    """The console script installed beside this interpreter."""
    found = shutil.which(name, path=os.path.dirname(sys.executable)) or shutil.which(name)
    if found is None:
        sys.exit("%s is not installed: pip install \".[studio]\"" % name)
    return found


def commands() -> Dict[str, List[str]]:
    studio = script("glyphize-studio")
    return {
        "glyphize LAT LON EPOCH": [script("glyphize"), LAT, LON, EPOCH],
        "draw --at --when --zone": [studio, "draw", "--at=%s,%s" % (LAT, LON), "--when", WHEN,
                                    "--zone", "Europe/Paris", "-o", "at.svg"],
        "draw --place --when": [studio, "draw", "--place", "Paris, FR", "--when", WHEN, "-o", "place.svg"],
        "draw --at --when (zone finder)": [studio, "draw", "--at=%s,%s" % (LAT, LON), "--when", WHEN,
                                           "-o", "finder.svg"],
    }


def timed(command: List[str], folder: str, env: Dict[str, str]) -> float:
    start = time.perf_counter()
    subprocess.run(command, cwd=folder, env=env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=30, help="runs per command (default 30)")
    parser.add_argument("--quick", action="store_true", help="3 runs: a check that it all works")
    options = parser.parse_args()
    runs = 3 if options.quick else options.runs
    table = commands()
    names = list(table)
    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ, GLYPHIZE_STUDIO_CACHE=os.path.join(folder, "cache"))
        first_use = timed(table["draw --place --when"], folder, env)
        for command in table.values():  # warm the file cache once
            timed(command, folder, env)
        samples: Dict[str, List[float]] = {name: [] for name in names}
        for round_number in range(runs):
            turn = round_number % len(names)
            for name in names[turn:] + names[:turn]:
                samples[name].append(timed(table[name], folder, env))
    base = samples[names[0]]
    print("Python %s, %d cores, %d runs per command" % (sys.version.split()[0], os.cpu_count() or 0, runs))
    print("first --place run, building the gazetteer index: %.3f s" % first_use)
    print("%-32s %9s %9s %14s %13s" % ("command", "median s", "min s", "ratio median", "ratio min"))
    for name in names:
        median, least = statistics.median(samples[name]), min(samples[name])
        print("%-32s %9.3f %9.3f %14.3f %13.3f" % (
            name, median, least, median / statistics.median(base), least / min(base)))


if __name__ == "__main__":
    main()
