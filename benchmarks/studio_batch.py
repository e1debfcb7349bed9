"""`glyphize-studio batch` as a person runs it, against what they would write
instead, on one machine and on a local Dask cluster.

Throughput: for --jobs N (1, 4, 8 and every core the process may use), the
batch and a plain multiprocessing.Pool(N).map over glyphize.drawSigil
(plain_pool.py, each call writing its own file) draw the same rows, each run
a fresh process pinned with taskset to the same N cores, into an empty
folder; ROWS-PER-JOB x N rows, so that every N has the same work per core.
The two alternate, median of --repeats runs. Reported per N: rows per
second of each, their ratio (0.9 wanted), and the batch's speed-up over
--jobs 1 (0.8 x N wanted); all as whole commands, start-up included.

Memory: 100,000 rows with --jobs 4, the resident set of the parent and of
every worker read from /proc while the batch runs, at a tenth, half and nine
tenths of the rows; then a rerun over those files, in rows per second.

Dask: the same 20,000 rows on a local cluster of 1, 2 and 4 single-threaded
workers (--scheduler local:N) against --jobs N; and the scheduler's own rate
of tasks per second, and the disk's rate of whole files put in place.

    python benchmarks/studio_batch.py                   # about ten minutes
    python benchmarks/studio_batch.py --quick           # a smoke run, seconds
    python benchmarks/studio_batch.py --parts throughput --format png
"""
import argparse
import json
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from typing import Dict, List, Optional, Tuple

HERE = Path(__file__).resolve().parent
HEADER = "place,lat,lon,when,zone,first,last,file\n"
FIRST = ["Jane", "Zoë", "Anne-Marie", "Oskar", "Mía", "Björn", "Chidi", "Ingrid"]
LAST = ["Doe", "O'Brien", "Müller", "Nakamura", "García", "Okafor", "Lindqvist", "Smith"]


def make_rows(path: Path, count: int, seed: int = 1) -> Path:
    """Rows all over the world and the 20th century, each with its own file."""
    pick = random.Random(seed)
    with open(path, "w", encoding="utf-8") as stream:
        stream.write(HEADER)
        for n in range(count):
            stream.write(",%.4f,%.4f,%d-%02d-%02d %02d:%02d,UTC,%s,%s,row%06d\n" % (
                pick.uniform(-60, 60), pick.uniform(-180, 180), pick.randint(1900, 2020), pick.randint(1, 12),
                pick.randint(1, 28), pick.randint(0, 23), pick.randint(0, 59), pick.choice(FIRST),
                pick.choice(LAST), n))
    return path


def plain_inputs(rows: Path, path: Path) -> Path:
    """The module's inputs for each row, as the studio resolves them."""
    from glyphize_studio.batch.rows import REQUEST_COLUMNS, RowFile
    from glyphize_studio.emblem import EmblemRequest, resolve

    with open(path, "w", encoding="utf-8") as stream:
        for row in RowFile(str(rows)).rows():
            emblem = resolve(EmblemRequest(**{name: row.cells.get(name) for name in REQUEST_COLUMNS}))
            stream.write(json.dumps([emblem.latitude, emblem.longitude, emblem.epoch, emblem.square_text,
                                     emblem.radial_text, row.cells["file"]]) + "\n")
    return path


def pinned(cores: List[int], command: List[str]) -> List[str]:
    return ["taskset", "-c", ",".join(map(str, cores))] + command


def batch_command(rows: Path, out: Path, jobs: int, image_format: str, *extra: str) -> List[str]:
    return [sys.executable, "-m", "glyphize_studio", "batch", str(rows), "--out", str(out),
            "--jobs", str(jobs), "--format", image_format, *extra]


def timed(command: List[str], out: Optional[Path] = None, keep: bool = False) -> float:
    """The command's wall time; its output folder is removed unless ``keep``."""
    started = time.perf_counter()
    done = subprocess.run(command, capture_output=True, text=True, timeout=7200)
    elapsed = time.perf_counter() - started
    if done.returncode != 0:
        raise SystemExit("%s failed (%d): %s" % (command[:6], done.returncode, done.stderr[-2000:]))
    if out is not None and not keep:
        subprocess.run(["rm", "-rf", str(out)], check=True)
    return elapsed


def fresh(work: Path) -> Path:
    return Path(tempfile.mkdtemp(dir=str(work), prefix="out-"))


def job_counts(cores: int, largest: Optional[int]) -> List[int]:
    top = min(cores, largest or cores)
    return sorted({n for n in (1, 4, 8) if n < top} | {top})


def throughput(work: Path, per_job: int, repeats: int, image_format: str, size: int, largest: Optional[int]) -> None:
    available = sorted(os.sched_getaffinity(0))
    counts = job_counts(len(available), largest)
    print("throughput: %d rows per job, --format %s%s, %d cores may be used, load average %.1f at start, "
          "median of %d runs" % (per_job, image_format, " --size %d" % size if image_format == "png" else "",
                                 len(available), os.getloadavg()[0], repeats))
    print("%6s %8s %14s %14s %10s %10s %10s" % ("--jobs", "rows", "plain rows/s", "batch rows/s", "ratio",
                                                "speed-up", "0.8 x N"))
    base = None
    for jobs in counts:
        rows = make_rows(work / ("rows-%d.csv" % jobs), per_job * jobs, seed=jobs)
        inputs = plain_inputs(rows, work / ("inputs-%d.jsonl" % jobs))
        cores = available[-jobs:]  # the same cores for both
        plain: List[float] = []
        batch: List[float] = []
        for _ in range(repeats):
            out = fresh(work)
            plain.append(timed(pinned(cores, [sys.executable, str(HERE / "plain_pool.py"), str(inputs), str(out),
                                              str(jobs), image_format, str(size)]), out))
            out = fresh(work)
            batch.append(timed(pinned(cores, batch_command(rows, out, jobs, image_format, "--size", str(size))), out))
        count = per_job * jobs
        plain_rate, batch_rate = count / statistics.median(plain), count / statistics.median(batch)
        base = base or batch_rate
        print("%6d %8d %14.0f %14.0f %10.2f %10.2f %10.1f" % (jobs, count, plain_rate, batch_rate,
                                                             batch_rate / plain_rate, batch_rate / base, 0.8 * jobs))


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


def _command_line(pid: int) -> bytes:
    try:
        return Path("/proc", str(pid), "cmdline").read_bytes()
    except OSError:
        return b""


def is_worker(pid: int, batch: bytes) -> bool:
    """A worker is forked from the batch itself (it keeps its command line)
    or, where the batch uses one, from a fork server."""
    try:
        parent = int(Path("/proc", str(pid), "stat").read_text().rsplit(")", 1)[1].split()[1])
    except OSError:
        return False
    return _command_line(pid) == batch or b"forkserver" in _command_line(parent)


def memory_and_rerun(work: Path, rows: int, jobs: int, image_format: str) -> None:
    batch = make_rows(work / "many.csv", rows, seed=2)
    out = work / "many-out"
    print("memory: %d rows, --jobs %d, --format %s" % (rows, jobs, image_format))
    process = subprocess.Popen(batch_command(batch, out, jobs, image_format), stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True)
    samples: List[Tuple[int, int, int]] = []  # files made, parent KiB, largest worker KiB
    while process.poll() is None:
        workers = [pid for pid in descendants(process.pid) if is_worker(pid, _command_line(process.pid))]
        made = len(os.listdir(out)) if out.is_dir() else 0
        largest = max((rss_kib(pid) for pid in workers), default=0)
        samples.append((made, rss_kib(process.pid), largest))
        time.sleep(0.2)
    if process.returncode != 0:
        raise SystemExit("batch failed (%d): %s" % (process.returncode, process.stderr.read() if process.stderr else ""))
    print("%10s %12s %18s" % ("rows done", "parent MiB", "largest worker MiB"))
    for share in (0.1, 0.5, 0.9):
        made, parent, worker = min(samples, key=lambda s: abs(s[0] - share * rows))
        print("%10d %12.1f %18.1f" % (made, parent / 1024, worker / 1024))
    empty = make_rows(work / "empty.csv", 0)
    for rerun_jobs in sorted({jobs, len(os.sched_getaffinity(0))}):
        starts = []
        for _ in range(3):
            scratch = fresh(work)
            starts.append(timed(batch_command(empty, scratch, rerun_jobs, image_format), scratch))
        start = statistics.median(starts)
        took = timed(batch_command(batch, out, rerun_jobs, image_format), out, keep=True)
        print("rerun over the %d files, --jobs %d: %.2f s, start-up %.2f s: %.0f rows/s net of start-up "
              "(%.0f whole)" % (rows, rerun_jobs, took, start, rows / max(took - start, 1e-9), rows / took))
    subprocess.run(["rm", "-rf", str(out)], check=True)


def dask_part(work: Path, rows: int, counts: List[int], rate_count: int) -> None:
    batch = make_rows(work / "dask.csv", rows, seed=3)
    print("dask: %d rows, --format svg, local cluster of N single-threaded workers against --jobs N, load "
          "average %.1f" % (rows, os.getloadavg()[0]))
    print("%6s %14s %14s %10s %12s %12s" % ("N", "--jobs rows/s", "local:N rows/s", "ratio", "start-ups s",
                                            "net ratio"))
    empty = make_rows(work / "dask-empty.csv", 0)
    for jobs in counts:
        cluster_option = ("--scheduler", "local:%d" % jobs)
        def run(rows_file: Path, *extra: str) -> float:
            out = fresh(work)
            return timed(batch_command(rows_file, out, jobs, "svg", *extra), out)

        local, cluster = run(batch), run(batch, *cluster_option)
        local_start, cluster_start = run(empty), run(empty, *cluster_option)
        print("%6d %14.0f %14.0f %10.2f %6.2f %5.2f %12.2f" % (
            jobs, rows / local, rows / cluster, local / cluster, local_start, cluster_start,
            (local - local_start) / max(cluster - cluster_start, 1e-9)))
    scheduler_rate(max(counts), rate_count)
    store_rate(work, rate_count)


def _nothing(x: int) -> int:
    return x


def scheduler_rate(workers: int, tasks: int = 5000) -> None:
    """Tasks per second through the scheduler for tasks that do nothing."""
    import logging

    import distributed

    with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, host="127.0.0.1",
                                  dashboard_address=None, silence_logs=logging.ERROR) as cluster, \
            distributed.Client(cluster) as client:
        client.gather(client.map(_nothing, range(100)))
        started = time.perf_counter()
        client.gather(client.map(_nothing, range(tasks)))
        took = time.perf_counter() - started
    print("scheduler: %d empty tasks on %d workers in %.2f s: %.0f tasks/s" % (tasks, workers, took, tasks / took))


def store_rate(work: Path, files: int = 5000) -> None:
    """Whole files of an SVG's size put in place per second, as the workers
    do it (a new file, then a link), in one process."""
    from glyphize_studio.batch.newfile import NewFile

    folder = fresh(work)
    data = b"x" * 3200
    started = time.perf_counter()
    for n in range(files):
        new = NewFile(str(folder), "f%06d.svg" % n)
        new.write(data)
        new.place()
    took = time.perf_counter() - started
    print("store: %d files of 3.2 kB put in place by one process in %.2f s: %.0f files/s" % (files, took, files / took))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rows-per-job", type=int, help="rows per job in the throughput part "
                        "(default 1,000 for SVG, 40 for PNG)")
    parser.add_argument("--memory-rows", type=int, default=100_000)
    parser.add_argument("--dask-rows", type=int, default=20_000)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--format", default="svg", choices=("svg", "png"))
    parser.add_argument("--size", type=int, default=1200, help="PNG size in pixels")
    parser.add_argument("--max-jobs", type=int, help="largest --jobs measured (default: the cores)")
    parser.add_argument("--parts", default="throughput,memory,dask")
    parser.add_argument("--quick", action="store_true", help="a few rows, --jobs 1 and 2, no Dask below 3.10")
    args = parser.parse_args()
    per_job = args.rows_per_job or (1000 if args.format == "svg" else 40)
    dask_counts, rate_count = [1, 2, 4], 5000
    if args.quick:
        per_job, args.memory_rows, args.dask_rows, args.repeats, args.max_jobs = 50, 1000, 200, 1, 2
        dask_counts, rate_count = [1, 2], 500
    with tempfile.TemporaryDirectory(prefix="studio-batch-bench-") as folder:
        work = Path(folder)
        if "throughput" in args.parts:
            throughput(work, per_job, args.repeats, args.format, args.size, args.max_jobs)
        if "memory" in args.parts:
            memory_and_rerun(work, args.memory_rows, min(4, len(os.sched_getaffinity(0))), args.format)
        if "dask" in args.parts:
            try:
                import distributed  # noqa: F401
            except ImportError:
                print("dask: skipped: needs Python 3.10+ and pip install 'glyphize[cluster]'")
            else:
                dask_part(work, args.dask_rows, dask_counts, rate_count)


if __name__ == "__main__":
    main()
