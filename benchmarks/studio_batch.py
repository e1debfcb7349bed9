"""`glyphize-studio batch` as a person runs it: speed-up with --jobs, and memory
over a long batch.

Speed: the same 1,000 rows drawn with --jobs 1 and with --jobs N up to the
number of cores, each run a fresh process writing into an empty folder; the
median of --repeats runs. Reported per N: the whole command's time, the ratio
T(1) / T(N) against the 0.7 x N wanted, and the same ratio net of the fixed
start-up (a header-only file run with the same --jobs).

Memory: 10,000 rows; the resident set of the parent and of every worker is
read from /proc while the batch runs and reported at a tenth, half and nine
tenths of the rows: flat means the last equals the first.

    python benchmarks/studio_batch.py                  # a few minutes
    python benchmarks/studio_batch.py --quick          # a smoke run, seconds
    python benchmarks/studio_batch.py --format png --rows 200
"""
import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from typing import Dict, List, Optional, Tuple

HEADER = "place,lat,lon,when,zone,first,last,file\n"
FIRST = ["Jane", "Zoë", "Anne-Marie", "Oskar", "Mía", "Björn", "Chidi", "Ingrid"]
LAST = ["Doe", "O'Brien", "Müller", "Nakamura", "García", "Okafor", "Lindqvist", "Smith"]


def make_rows(path: Path, count: int, seed: int = 1) -> Path:
    """Rows all over the world and the 20th century, each with its own file."""
    pick = random.Random(seed)
    with open(path, "w", encoding="utf-8") as stream:
        stream.write(HEADER)
        for n in range(count):
            stream.write(",%.4f,%.4f,%d-%02d-%02d %02d:%02d,UTC,%s,%s,row%05d\n" % (
                pick.uniform(-60, 60), pick.uniform(-180, 180), pick.randint(1900, 2020), pick.randint(1, 12),
                pick.randint(1, 28), pick.randint(0, 23), pick.randint(0, 59), pick.choice(FIRST),
                pick.choice(LAST), n))
    return path


def command(rows: Path, out: Path, jobs: int, image_format: str) -> List[str]:
    return [sys.executable, "-m", "glyphize_studio", "batch", str(rows), "--out", str(out),
            "--jobs", str(jobs), "--format", image_format]


def timed_run(rows: Path, work: Path, jobs: int, image_format: str) -> float:
    out = Path(tempfile.mkdtemp(dir=str(work), prefix="out-"))
    started = time.perf_counter()
    done = subprocess.run(command(rows, out, jobs, image_format), capture_output=True, text=True, timeout=3600)
    elapsed = time.perf_counter() - started
    if done.returncode != 0:
        raise SystemExit("batch failed (%d): %s" % (done.returncode, done.stderr))
    subprocess.run(["rm", "-rf", str(out)], check=True)
    return elapsed


def job_counts(cores: int, largest: Optional[int]) -> List[int]:
    top = min(cores, largest or cores)
    counts = [1]
    while counts[-1] * 2 < top:
        counts.append(counts[-1] * 2)
    return counts + [top] if top > 1 else counts


def speed(work: Path, rows: int, repeats: int, image_format: str, largest: Optional[int]) -> None:
    full = make_rows(work / "rows.csv", rows)
    empty = make_rows(work / "empty.csv", 0)
    cores = len(os.sched_getaffinity(0))
    print("speed: %d rows, --format %s, %d cores, load average %.1f at start, median of %d runs"
          % (rows, image_format, cores, os.getloadavg()[0], repeats))
    print("%6s %10s %10s %12s %10s %12s" % ("--jobs", "time s", "start s", "T1/TN", "wanted", "net T1/TN"))
    base: Optional[Tuple[float, float]] = None
    # Rounds go over every N in turn, so that a change of the machine's load
    # falls on all of them alike.
    times: Dict[int, List[float]] = {}
    starts: Dict[int, List[float]] = {}
    counts = job_counts(cores, largest)
    for _ in range(repeats):
        for jobs in counts:
            times.setdefault(jobs, []).append(timed_run(full, work, jobs, image_format))
            starts.setdefault(jobs, []).append(timed_run(empty, work, jobs, image_format))
    for jobs in counts:
        total, start = statistics.median(times[jobs]), statistics.median(starts[jobs])
        if base is None:
            base = (total, start)
        ratio = base[0] / total
        net = (base[0] - base[1]) / max(total - start, 1e-9)
        print("%6d %10.2f %10.2f %12.2f %10.2f %12.2f" % (jobs, total, start, ratio, 0.7 * jobs, net))


def rss_kib(pid: int) -> int:
    try:
        for line in Path("/proc", str(pid), "status").read_text().splitlines():
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def descendants(pid: int) -> List[int]:
    parents: Dict[int, int] = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                stat = Path("/proc", entry, "stat").read_text()
            except OSError:
                continue
            parents[int(entry)] = int(stat.rsplit(")", 1)[1].split()[1])
    found, frontier = [], [pid]
    while frontier:
        children = [child for child, parent in parents.items() if parent in frontier]
        found += children
        frontier = children
    return found


def is_worker(pid: int) -> bool:
    """A worker is a forked child of the fork server (same command line)."""
    try:
        parent = int(Path("/proc", str(pid), "stat").read_text().rsplit(")", 1)[1].split()[1])
        return b"forkserver" in Path("/proc", str(parent), "cmdline").read_bytes()
    except OSError:
        return False


def memory(work: Path, rows: int, jobs: int, image_format: str) -> None:
    batch = make_rows(work / "many.csv", rows, seed=2)
    out = work / "many-out"
    print("memory: %d rows, --jobs %d, --format %s" % (rows, jobs, image_format))
    process = subprocess.Popen(command(batch, out, jobs, image_format), stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True)
    samples: List[Tuple[int, int, int]] = []  # files made, parent KiB, largest worker KiB
    while process.poll() is None:
        workers = [pid for pid in descendants(process.pid) if is_worker(pid)]
        made = len(os.listdir(out)) if out.is_dir() else 0
        largest = max((rss_kib(pid) for pid in workers), default=0)
        samples.append((made, rss_kib(process.pid), largest))
        time.sleep(0.05)
    if process.returncode != 0:
        raise SystemExit("batch failed (%d): %s" % (process.returncode, process.stderr.read() if process.stderr else ""))
    print("%10s %12s %18s" % ("rows done", "parent MiB", "largest worker MiB"))
    for share in (0.1, 0.5, 0.9):
        made, parent, worker = min(samples, key=lambda s: abs(s[0] - share * rows))
        print("%10d %12.1f %18.1f" % (made, parent / 1024, worker / 1024))
    subprocess.run(["rm", "-rf", str(out)], check=True)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rows", type=int, default=1000)
    parser.add_argument("--memory-rows", type=int, default=10_000)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--format", default="svg", choices=("svg", "png", "both"))
    parser.add_argument("--max-jobs", type=int, help="largest --jobs measured (default: the cores)")
    parser.add_argument("--parts", default="speed,memory")
    parser.add_argument("--quick", action="store_true", help="100 rows, --jobs 1 and 2, 1,000 rows for memory")
    args = parser.parse_args()
    if args.quick:
        args.rows, args.memory_rows, args.repeats, args.max_jobs = 100, 1000, 1, 2
    with tempfile.TemporaryDirectory(prefix="studio-batch-bench-") as folder:
        work = Path(folder)
        if "speed" in args.parts:
            speed(work, args.rows, args.repeats, args.format, args.max_jobs)
        if "memory" in args.parts:
            memory(work, args.memory_rows, min(4, len(os.sched_getaffinity(0))), args.format)


if __name__ == "__main__":
    main()
