"""Load and faults for `glyphize-studio serve`, over loopback.

    python benchmarks/studio_load.py [--requests 2000] [--clients 32] [--workers 1,2,4,8]

1. Works out, for every request, the file `glyphize-studio draw` writes for
   the same inputs (in-process, in a pool): the answers are checked against it.
2. One render's time on an idle server: the median of sequential requests.
3. For each --workers count: the requests, all different emblems, from
   --clients concurrent keep-alive connections spread over a few client
   processes; p50/p99 latency as multiples of the idle render, throughput
   against --workers 1. Every answer must be correct and none lost.
4. The same load with a worker killed every --kill-every seconds: every
   request answered correctly or with a 5xx carrying a message, none hanging,
   and the server's memory (sampled all along) flat.
5. With --compare-httptools N: the load on one front process with N workers,
   served by the studio's HTTP layer (uvicorn's h11 protocol with the
   studio's bounds) and by uvicorn's httptools protocol, which the server
   used before, in alternating rounds; the throughput of each and the ratio.
Exits non-zero when a check fails.
"""
from __future__ import annotations

import argparse
import asyncio
import contextlib
import hashlib
import io
import json
import multiprocessing
import os
import random
import signal
import statistics
import sys
import tempfile
import threading
import time
from pathlib import Path
from typing import Dict, List, Optional, Sequence, Tuple
from urllib.parse import urlencode, urlsplit

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "studio"))
from web_server import Server  # noqa: E402
from web_support import draw_args  # noqa: E402

TOWNS = ["Paris, FR", "Paris, Texas", "Tokyo", "Lagos", "Lima", "Oslo", "Cairo", "Sydney",
         "Montreal", "Mumbai", "Reykjavik", "Nairobi", "Santiago", "Berlin", "Auckland"]
NAMES = ["Grace", "Hopper", "Marie", "Curie", "Alan", "Turing", "Frida", "Kahlo",
         "Nikola", "Tesla", "Hedy", "Lamarr", "Zoë", "O'Brien", "Anne-Marie", "Søren"]
REQUEST_LIMIT = 30.0  # seconds; a request still unanswered then counts as hanging


def queries(count: int, seed: int = 13) -> List[Dict[str, str]]:
    """`count` different emblems: towns or coordinates, moments, some names."""
    pick = random.Random(seed)
    made: List[Dict[str, str]] = []
    for number in range(count):
        when = "%04d-%02d-%02d %02d:%02d" % (
            pick.randint(1900, 2090), pick.randint(1, 12), pick.randint(1, 28),
            pick.randint(0, 23), pick.randint(0, 59),
        )
        query: Dict[str, str]
        if number % 3 == 0:
            query = {"place": pick.choice(TOWNS), "when": when}
        else:
            query = {"lat": "%.4f" % pick.uniform(-60, 60), "lon": "%.4f" % pick.uniform(-180, 180),
                     "when": when + "Z"}
        if number % 2 == 0:
            query["first"], query["last"] = pick.choice(NAMES), pick.choice(NAMES)
        made.append(query)
    return made


def _draw_one(query: Dict[str, str]) -> str:
    """sha256 of what `draw` writes for the query (run in a pool process)."""
    from glyphize_studio import cli

    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "emblem.svg")
        with contextlib.redirect_stdout(io.StringIO()), contextlib.redirect_stderr(io.StringIO()):
            code = cli.main(draw_args(query) + ["-o", path])
        if code != 0:
            raise RuntimeError("draw failed for %r" % query)
        return hashlib.sha256(Path(path).read_bytes()).hexdigest()


def expected_digests(all_queries: List[Dict[str, str]]) -> List[str]:
    with multiprocessing.get_context("spawn").Pool() as pool:
        return pool.map(_draw_one, all_queries, chunksize=16)


# --- a small keep-alive HTTP/1.1 client: cheap, so the clients are not what is measured


async def _get(reader: asyncio.StreamReader, writer: asyncio.StreamWriter, host: str, target: str) -> Tuple[int, bytes]:
    writer.write(("GET %s HTTP/1.1\r\nHost: %s\r\n\r\n" % (target, host)).encode())
    await writer.drain()
    head = await reader.readuntil(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    length = 0
    for line in lines[1:]:
        name, _, value = line.partition(":")
        if name.lower() == "content-length":
            length = int(value)
    return status, await reader.readexactly(length)


async def _client_main(url: str, jobs: List[Tuple[int, str]], connections: int) -> List[Tuple[int, int, float, str, str]]:
    parts = urlsplit(url)
    host, port = parts.hostname or "127.0.0.1", parts.port or 80
    todo = list(reversed(jobs))
    results: List[Tuple[int, int, float, str, str]] = []

    async def connection() -> None:
        reader = writer = None
        while todo:
            index, target = todo.pop()
            started = time.perf_counter()
            try:
                if writer is None:
                    reader, writer = await asyncio.open_connection(host, port)
                status, body = await asyncio.wait_for(_get(reader, writer, parts.netloc, target), REQUEST_LIMIT)  # type: ignore[arg-type]
            except asyncio.TimeoutError:
                status, body = -1, b""
            except (OSError, asyncio.IncompleteReadError) as error:
                status, body = -2, str(error).encode()
            elapsed = time.perf_counter() - started
            if status < 0 and writer is not None:
                writer.close()
                reader = writer = None
            message = ""
            if status >= 400:
                with contextlib.suppress(ValueError):
                    message = json.loads(body).get("error", "")
            results.append((index, status, elapsed, hashlib.sha256(body).hexdigest() if status == 200 else "", message))
        if writer is not None:
            writer.close()

    await asyncio.gather(*(connection() for _ in range(connections)))
    return results


def _client_process(url: str, jobs: List[Tuple[int, str]], connections: int, out: "multiprocessing.Queue[object]", go: "multiprocessing.synchronize.Event") -> None:
    go.wait()
    started = time.time()
    results = asyncio.run(_client_main(url, jobs, connections))
    out.put((started, time.time(), results))


def load(url: str, all_queries: List[Dict[str, str]], clients: int, processes: int) -> Tuple[float, List[Tuple[int, int, float, str, str]]]:
    """Sends every query once; (wall time, per request: index, status, latency, digest, message)."""
    targets = [(i, "/emblem.svg?" + urlencode(q)) for i, q in enumerate(all_queries)]
    context = multiprocessing.get_context("spawn")
    out = context.Queue()
    slices = [targets[p::processes] for p in range(processes)]
    go = context.Event()
    workers = [context.Process(target=_client_process, args=(url, s, clients // processes, out, go)) for s in slices]
    for process in workers:
        process.start()
    time.sleep(1.0)  # the client processes are started and imported: timing starts now
    go.set()
    results: List[Tuple[int, int, float, str, str]] = []
    starts, ends = [], []
    for _ in workers:
        started, ended, some = out.get()  # type: ignore[misc]
        starts.append(started)
        ends.append(ended)
        results += some
    wall = max(ends) - min(starts)
    for process in workers:
        process.join()
    return wall, results


def idle_render_time(url: str, all_queries: List[Dict[str, str]], count: int = 60) -> float:
    results = asyncio.run(_client_main(url, [(i, "/emblem.svg?" + urlencode(q)) for i, q in enumerate(all_queries[:count])], 1))
    return statistics.median(r[2] for r in results[10:])


def percentile(values: Sequence[float], share: float) -> float:
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


class Killer(threading.Thread):
    """Kills one of the server's workers every `every` seconds."""

    def __init__(self, server: Server, every: float) -> None:
        super().__init__(daemon=True)
        self.server, self.every = server, every
        self.kills = 0
        self.done = threading.Event()
        self.start()

    def run(self) -> None:
        pick = random.Random(7)
        while not self.done.wait(self.every):
            pids = self.server.workers()
            if pids:
                with contextlib.suppress(ProcessLookupError):
                    os.kill(pick.choice(pids), signal.SIGKILL)
                    self.kills += 1


class Memory(threading.Thread):
    def __init__(self, server: Server) -> None:
        super().__init__(daemon=True)
        self.server = server
        self.samples: List[int] = []
        self.done = threading.Event()
        self.start()

    def run(self) -> None:
        while not self.done.wait(0.25):
            self.samples.append(self.server.rss_kib())


def check(results: List[Tuple[int, int, float, str, str]], digests: List[str], faults: bool) -> Dict[str, int]:
    counts = {"correct": 0, "5xx with message": 0, "wrong": 0, "hanging": 0, "lost": 0}
    seen = set()
    for index, status, _, digest, message in results:
        seen.add(index)
        if status == 200 and digest == digests[index]:
            counts["correct"] += 1
        elif faults and status >= 500 and message:
            counts["5xx with message"] += 1
        elif status == -1:
            counts["hanging"] += 1
        else:
            counts["wrong"] += 1
    counts["lost"] = len(digests) - len(seen)
    return counts


def serve_with_httptools(argv: List[str]) -> None:
    """`serve --workers N --queue Q --port 0` as before the HTTP layer had
    bounds: uvicorn's httptools protocol, its defaults otherwise."""
    import socket

    import uvicorn

    from glyphize_studio.web.app import create_app

    options = dict(zip(argv[::2], argv[1::2]))
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM, socket.IPPROTO_TCP)
    sock.bind(("127.0.0.1", 0))
    sock.listen(2048)
    address = "http://127.0.0.1:%d/" % sock.getsockname()[1]
    app = create_app(int(options["--workers"]), int(options["--queue"]), 5.0,
                     on_ready=lambda: print("serving on %s" % address, flush=True))
    uvicorn.Server(uvicorn.Config(app, http="httptools", log_level="warning", access_log=False,
                                  lifespan="on")).run(sockets=[sock])


def compare_layers(workers: int, all_queries: List[Dict[str, str]], digests: List[str], args: argparse.Namespace,
                   failures: List[str], rounds: int) -> Dict[str, object]:
    queue = str(args.clients * 2)
    layers = {"h11 with bounds": None, "httptools": [sys.executable, __file__, "--serve-httptools"]}
    throughput: Dict[str, List[float]] = {name: [] for name in layers}
    for _ in range(rounds):
        for name, command in layers.items():
            server = Server("--workers", str(workers), "--queue", queue, command=command)
            try:
                server.wait_for_workers(workers)
                wall, results = load(server.url, all_queries, args.clients, args.client_processes)
            finally:
                server.stop()
            outcome = check(results, digests, faults=False)
            if outcome["correct"] != len(all_queries):
                failures.append("%s: %r" % (name, outcome))
            throughput[name].append(len(results) / wall)
    best = {name: max(values) for name, values in throughput.items()}
    ratio = best["h11 with bounds"] / best["httptools"]
    print("\none front, %d workers, best of %d rounds: h11 with bounds %.0f req/s, httptools %.0f req/s (x%.2f)"
          % (workers, rounds, best["h11 with bounds"], best["httptools"], ratio))
    return {"workers": workers, "req_per_s": throughput, "ratio_best": ratio}


def main(argv: Optional[List[str]] = None) -> int:
    argv = sys.argv[1:] if argv is None else argv
    if argv[:1] == ["--serve-httptools"]:
        serve_with_httptools(argv[1:])
        return 0
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--requests", type=int, default=2000)
    parser.add_argument("--clients", type=int, default=32)
    parser.add_argument("--client-processes", type=int, default=4)
    parser.add_argument("--workers", default="1,2,4,8", help="worker counts to compare, the first is the baseline")
    parser.add_argument("--kill-every", type=float, default=1.0)
    parser.add_argument("--fault-passes", type=int, default=8, help="times the requests are sent in the run with faults")
    parser.add_argument("--json", help="also write the figures to this file")
    parser.add_argument("--compare-httptools", type=int, metavar="N",
                        help="only compare the HTTP layers, on one front with N workers (needs httptools)")
    parser.add_argument("--rounds", type=int, default=3, help="rounds of each HTTP layer with --compare-httptools")
    args = parser.parse_args(argv)
    counts = [int(n) for n in args.workers.split(",")]
    all_queries = queries(args.requests)
    failures: List[str] = []
    report: Dict[str, object] = {"cores": os.cpu_count(), "requests": args.requests, "clients": args.clients}

    started = time.perf_counter()
    digests = expected_digests(all_queries)
    print("expected files from draw: %d in %.1f s" % (len(digests), time.perf_counter() - started))

    if args.compare_httptools:
        report["layers"] = compare_layers(args.compare_httptools, all_queries, digests, args, failures, args.rounds)
        if args.json:
            Path(args.json).write_text(json.dumps(report, indent=2))
        for failure in failures:
            print("FAILED:", failure)
        return 1 if failures else 0

    queue = str(args.clients * 2)  # the load is bounded by the clients: nothing is refused
    runs = []
    idle = 0.0
    for workers in counts:
        server = Server("--workers", str(workers), "--queue", queue)
        try:
            server.wait_for_workers(workers)
            if not idle:
                idle = idle_render_time(server.url, list(reversed(all_queries)))
                print("one render on an idle server: %.2f ms (median of sequential requests)" % (idle * 1000))
            wall, results = load(server.url, all_queries, args.clients, args.client_processes)
        finally:
            server.stop()
        outcome = check(results, digests, faults=False)
        latencies = [r[2] for r in results]
        run = {"workers": workers, "wall_s": wall, "throughput": len(results) / wall,
               "p50_x_idle": percentile(latencies, 0.5) / idle, "p99_x_idle": percentile(latencies, 0.99) / idle,
               "outcome": outcome}
        runs.append(run)
        if outcome["correct"] != args.requests:
            failures.append("workers %d: %r" % (workers, outcome))
    base = runs[0]["throughput"]
    print("\n%8s %10s %10s %10s %10s %12s" % ("workers", "req/s", "vs first", "p50/idle", "p99/idle", "correct"))
    for run in runs:
        run["speedup"] = run["throughput"] / base  # type: ignore[operator]
        print("%8d %10.0f %10.2f %10.1f %10.1f %12s" % (
            run["workers"], run["throughput"], run["speedup"], run["p50_x_idle"], run["p99_x_idle"],
            "%d/%d" % (run["outcome"]["correct"], args.requests)))  # type: ignore[index]
    report["idle_render_ms"] = idle * 1000
    report["runs"] = runs

    workers = counts[-1]
    server = Server("--workers", str(workers), "--queue", queue)
    try:
        server.wait_for_workers(workers)
        memory = Memory(server)
        killer = Killer(server, args.kill_every)
        wall, results = load(server.url, all_queries * args.fault_passes, args.clients, args.client_processes)
        killer.done.set()
        memory.done.set()
        memory.join()
    finally:
        server.stop()
    outcome = check(results, digests * args.fault_passes, faults=True)
    samples = memory.samples
    tenth = max(1, len(samples) // 10)
    early, late = statistics.mean(samples[:tenth]), statistics.mean(samples[-tenth:])
    faulty = {"workers": workers, "requests": len(results), "wall_s": wall, "kills": killer.kills,
              "outcome": outcome, "rss_kib_first_tenth": early, "rss_kib_last_tenth": late,
              "rss_kib_max": max(samples), "rss_late_over_early": late / early}
    report["faults"] = faulty
    print("\nwith a worker killed every %.1f s (%d kills, %d requests, %.1f s): %r" % (
        args.kill_every, killer.kills, len(results), wall, outcome))
    print("server memory: first tenth %.0f KiB, last tenth %.0f KiB (x%.3f), max %d KiB" % (
        early, late, late / early, max(samples)))
    if outcome["wrong"] or outcome["hanging"] or outcome["lost"]:
        failures.append("with faults: %r" % outcome)
    if late > early * 1.10:
        failures.append("server memory grew: %.0f -> %.0f KiB" % (early, late))
    if args.json:
        Path(args.json).write_text(json.dumps(report, indent=2))
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
