"""Benchmark of glyphize against its floor and a plain-Python rendition.

    PYTHONPATH=BUILD_DIR python benchmarks/bench.py [--quick] [--parts ...]

Parts, each measured in processes of its own:
  calls     per function, with the real packages: the floor (the same package
            calls straight from Python, arguments precomputed), the floor with
            the host calls the rules add (printing, time.gmtime, math), the
            plain-Python rendition and glyphize, interleaved round by round;
  standins  the same with every package replaced by no-op stand-ins bound on
            the modules, in two processes: stand-in classes with the
            packages' own signatures, then lean stand-in functions; what
            remains is each variant's own glue and the cost of the calls;
  startup   `python -c "import glyphize"` against importing the three
            packages, and one full command-line run against the three
            packages plus one drawing in plain Python, runs interleaved;
  steady    many images in a loop into one file of a temporary directory,
            resident memory and the interpreter's allocated blocks sampled at
            ten points; prints the growth per image.

Before timing, the calls and standins processes run every variant once
against recording stand-ins and check that all of them make the same package
calls in the same order and print the same lines; with the real packages
they also check that the files written are byte for byte the same.
"""
import argparse
import gc
import io
import itertools
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# The plain-Python rendition is the tests' model of the module.
TESTS = os.path.normpath(os.path.join(HERE, os.pardir, "tests"))

LAT, LON, EPOCH = 48.8584, 2.2945, 1700000000.0
ARGV = ["glyphize", "48.8584", "2.2945", "1700000000"]
SIGIL_CODE = "8FVC9G8F+6X"
NAME = "John Smith"
CHECK_NAMES = ["John Smith", "Mary Ann", "yves", "Bo Diddley", "Jean-Luc", "Straße", "Eau", ""]

FUNCTIONS = ["astroChart", "magicSquareSigil", "radialSigil", "nameToPlusCode", "drawSigil",
             "main"]
VARIANTS = ["floor", "floor+host", "plain", "glyphize"]

OWN_COST_TARGET = 0.5
DRAW_SIGIL_FLOOR_TARGET = 1.02
FLOOR_TARGET = 1.05
IMPORT_TARGET = 1.02


# --------------------------------------------------------------------------
# Timing


def _sample(function, args, batch):
    start = time.perf_counter()
    for _ in itertools.repeat(None, batch):
        function(*args)
    return (time.perf_counter() - start) / batch


def measure(variants, rounds, sample_seconds):
    """Per-call times of each variant, `rounds` samples each. A variant is
    (name, function, make_args); make_args runs outside the timer before each
    sample. Within a round every variant gives one sample, in an order that
    turns by one place from round to round and runs backwards every other
    round, so that slow drifts of the machine fall on all variants alike."""
    estimate = 0.0
    for _, function, make_args in variants:
        for _ in range(3):
            estimate = max(estimate, _sample(function, make_args(), 1))
    batch = max(1, int(sample_seconds / estimate))
    times = {name: [] for name, _, _ in variants}
    gc.collect()
    gc.disable()
    try:
        for round_ in range(rounds):
            turn = round_ % len(variants)
            order = variants[turn:] + variants[:turn]
            if round_ % 2:
                order.reverse()
            for name, function, make_args in order:
                args = make_args()
                times[name].append(_sample(function, args, batch))
            gc.collect()
    finally:
        gc.enable()
    return batch, times


def summary(values):
    return {"median": statistics.median(values), "min": min(values), "max": max(values),
            "samples": len(values)}


# --------------------------------------------------------------------------
# The variants of each function


def cases(glyphize, plain, floor, workdir):
    """{function: [(variant, function, make_args)]}, built with the packages
    bound on the three modules at this moment."""
    fileName = os.path.join(workdir, "image.svg")
    plusCode = floor.olc.encode(LAT, LON, 10)
    square, radial = plusCode[4:], plusCode[:4]

    def canvas():
        return floor.svg.Drawing(600, 600, origin="center")

    def none():
        return ()

    result = {}
    for host in (False, True):
        name = "floor+host" if host else "floor"
        chart = floor.astroChart(LAT, LON, EPOCH, host)
        squareRun = floor.magicSquareSigil(SIGIL_CODE, host=host)
        radialRun = floor.radialSigil(SIGIL_CODE, host=host)
        image = floor.drawSigil(LAT, LON, EPOCH, square, radial, fileName, host)
        command = floor.main(float(ARGV[1]), float(ARGV[2]), float(ARGV[3]), host)
        result.setdefault("astroChart", []).append(
            (name, chart, lambda: (canvas(), floor.DEFAULT_COLORS)))
        result.setdefault("magicSquareSigil", []).append((name, squareRun, lambda: (canvas(),)))
        result.setdefault("radialSigil", []).append((name, radialRun, lambda: (canvas(),)))
        result.setdefault("drawSigil", []).append((name, image, none))
        result.setdefault("main", []).append((name, command, none))
    result["nameToPlusCode"] = []
    for name, module in (("plain", plain), ("glyphize", glyphize)):
        result["astroChart"].append(
            (name, module.astroChart, lambda: (LAT, LON, EPOCH, canvas())))
        result["magicSquareSigil"].append(
            (name, module.magicSquareSigil, lambda: (SIGIL_CODE, canvas())))
        result["radialSigil"].append((name, module.radialSigil, lambda: (SIGIL_CODE, canvas())))
        result["nameToPlusCode"].append((name, module.nameToPlusCode, lambda: (NAME,)))
        result["drawSigil"].append(
            (name, module.drawSigil, lambda: (LAT, LON, EPOCH, square, radial, fileName)))
        result["main"].append((name, module.main, none))
    return result


def plain_module():
    """The tests' plain-Python model of the module, bound to the real packages."""
    sys.path.insert(0, TESTS)
    from support.plain_glyphize import real_module

    return real_module()


def bind(modules, packages):
    for module in modules:
        module.svg, module.swe, module.olc = packages


class Mismatch(Exception):
    pass


def _first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return "call %d: %r != %r" % (i, x, y)
    return "lengths %d != %d" % (len(a), len(b))


def check_same_calls(glyphize, plain, floor, workdir):
    """Runs every variant once against recording stand-ins: same calls, same
    printed lines."""
    from standins import Recording

    recording = Recording()
    packages = (recording.svg, recording.swe, recording.olc)
    bind((glyphize, plain, floor), packages)
    saved = sys.stdout
    try:
        for function, variants in cases(glyphize, plain, floor, workdir).items():
            seen = {}
            for name, run, make_args in variants:
                args = make_args()
                recording.reset()
                sys.stdout = io.StringIO()
                try:
                    run(*args)
                finally:
                    printed, sys.stdout = sys.stdout.getvalue(), saved
                seen[name] = (list(recording.calls), printed)
            reference = seen["glyphize"]
            for name, (calls, printed) in seen.items():
                if calls != reference[0]:
                    raise Mismatch("%s: %s makes other calls than glyphize: %s"
                                   % (function, name, _first_difference(calls, reference[0])))
                if name != "floor" and printed != reference[1]:
                    raise Mismatch("%s: %s prints %r, glyphize %r"
                                   % (function, name, printed, reference[1]))
    finally:
        sys.stdout = saved
    for name in CHECK_NAMES:
        if plain.nameToPlusCode(name) != glyphize.nameToPlusCode(name):
            raise Mismatch("nameToPlusCode(%r): plain %r, glyphize %r"
                           % (name, plain.nameToPlusCode(name), glyphize.nameToPlusCode(name)))


def check_same_files(glyphize, plain, floor, workdir):
    """With the real packages: every variant of drawSigil and of main writes
    the same bytes. Each runs in a directory of its own."""
    here = os.getcwd()
    saved = sys.stdout
    try:
        for function in ("drawSigil", "main"):
            written = {}
            for name, run, make_args in cases(glyphize, plain, floor, workdir)[function]:
                directory = os.path.join(workdir, "check-" + name)
                os.makedirs(directory, exist_ok=True)
                os.chdir(directory)
                target = os.path.join(workdir, "image.svg")
                if os.path.exists(target):
                    os.remove(target)
                sys.stdout = io.StringIO()
                run(*make_args())
                sys.stdout = saved
                files = sorted(os.listdir(directory))
                if function == "drawSigil":
                    files, directory = ["image.svg"], workdir
                if len(files) != 1:
                    raise Mismatch("%s: %s wrote %r" % (function, name, files))
                with open(os.path.join(directory, files[0]), "rb") as f:
                    written[name] = (files[0], f.read())
            if len(set(written.values())) != 1:
                raise Mismatch("%s: the variants write different files: %s"
                               % (function, sorted((n, f, len(b)) for n, (f, b) in written.items())))
    finally:
        sys.stdout = saved
        os.chdir(here)


def run_calls(packages_kind, rounds, sample_seconds):
    import glyphize
    import floor
    import standins

    plain = plain_module()

    real = (floor.svg, floor.swe, floor.olc)
    modules = (glyphize, plain, floor)
    workdir = tempfile.mkdtemp(prefix="glyphize-bench-")
    here = os.getcwd()
    out = sys.stdout
    devnull = open(os.devnull, "w")
    sys.argv = list(ARGV)
    try:
        check_same_calls(glyphize, plain, floor, workdir)
        bind(modules, real)
        if packages_kind == "real":
            check_same_files(glyphize, plain, floor, workdir)
        elif packages_kind == "noop":
            bind(modules, standins.noop_packages())
        else:
            bind(modules, standins.lean_packages())
        os.chdir(workdir)
        table = cases(glyphize, plain, floor, workdir)
        gc.collect()
        gc.freeze()  # later collections then skip everything loaded so far
        sys.stdout = devnull
        results = {}
        for function in FUNCTIONS:
            batch, times = measure(table[function], rounds, sample_seconds)
            results[function] = {"batch": batch,
                                 "variants": {n: summary(t) for n, t in times.items()}}
    finally:
        sys.stdout = out
        devnull.close()
        os.chdir(here)
        shutil.rmtree(workdir, ignore_errors=True)
    return {"packages": packages_kind, "rounds": rounds, "functions": results,
            "python": sys.version.split()[0], "glyphize": glyphize.__file__}


# --------------------------------------------------------------------------
# Steady state


def _resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def run_steady(images, warmup):
    import glyphize

    workdir = tempfile.mkdtemp(prefix="glyphize-steady-")
    fileName = os.path.join(workdir, "image.svg")
    code = glyphize.olc.encode(LAT, LON, 10)
    arguments = (LAT, LON, EPOCH, code[4:], code[:4], fileName)
    out = sys.stdout
    devnull = open(os.devnull, "w")
    sys.stdout = devnull
    every = max(1, images // 10)
    points = []
    try:
        drawSigil = glyphize.drawSigil
        for _ in range(warmup):
            drawSigil(*arguments)
        start = time.perf_counter()
        for done in range(images + 1):
            if done % every == 0:
                gc.collect()
                points.append({"images": done, "rss": _resident_bytes(),
                               "blocks": sys.getallocatedblocks(),
                               "seconds": time.perf_counter() - start})
            if done < images:
                drawSigil(*arguments)
    finally:
        sys.stdout = out
        devnull.close()
        shutil.rmtree(workdir, ignore_errors=True)
    return {"images": images, "warmup": warmup, "points": points,
            "python": sys.version.split()[0], "glyphize": glyphize.__file__}


# --------------------------------------------------------------------------
# Start-up


OWN_IMPORT = ("import time; start = time.perf_counter(); "
              "import swisseph, drawSvg; from openlocationcode import openlocationcode; "
              "middle = time.perf_counter(); import glyphize; "
              "print(middle - start, time.perf_counter() - middle)")


def run_startup(runs):
    """Wall time of each command, run `runs` times in rounds that turn the
    order by one place each; the ratios are taken within each round. A fifth
    command times, inside one process, the packages' import and then
    glyphize's own (loading it once the packages are there)."""
    workdir = tempfile.mkdtemp(prefix="glyphize-startup-")
    packages = "import swisseph, drawSvg; from openlocationcode import openlocationcode"
    argv = "import sys; sys.argv = %r; " % (ARGV,)
    commands = {
        "import glyphize": "import glyphize",
        "import packages": packages,
        "glyphize main": argv + "import glyphize; glyphize.main()",
        "plain main": argv + "sys.path.insert(0, %r); from support.plain_glyphize import "
                             "real_module; real_module().main()" % (TESTS,),
        "own import": OWN_IMPORT,
    }
    names = list(commands)
    times = {name: [] for name in names}
    own = []
    try:
        for round_ in range(runs + 1):  # the first round only warms caches up
            turn = round_ % len(names)
            for name in names[turn:] + names[:turn]:
                start = time.perf_counter()
                done = subprocess.run([sys.executable, "-c", commands[name]], cwd=workdir,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                elapsed = time.perf_counter() - start
                if done.returncode != 0:
                    raise RuntimeError("%s failed: %s" % (name, done.stderr.decode()))
                if not round_:
                    continue
                times[name].append(elapsed)
                if name == "own import":
                    own.append([float(v) for v in done.stdout.split()])
    finally:
        shutil.rmtree(workdir, ignore_errors=True)

    def paired(a, b):
        return statistics.median(x / y for x, y in zip(times[a], times[b]))

    return {"runs": runs, "commands": {n: summary(t) for n, t in times.items()},
            "paired": {"import": paired("import glyphize", "import packages"),
                       "command": paired("glyphize main", "plain main")},
            "own": {"packages": summary([p for p, _ in own]), "glyphize": summary([g for _, g in own]),
                    "ratio": statistics.median((p + g) / p for p, g in own)},
            "python": sys.version.split()[0]}


# --------------------------------------------------------------------------
# Report


def _us(seconds):
    return "%10.2f" % (seconds * 1e6)


def _verdict(ok):
    return "ok  " if ok else "MISS"


def report_calls(result, title, verdicts):
    print("\n== %s (Python %s, %d rounds, %s)" % (title, result["python"], result["rounds"],
                                                 result["glyphize"]))
    print("ratios: glyphize / variant, of the medians [of the minima]; glue: (glyphize - "
          "floor+host) / (plain - floor+host)")
    print("%-17s %-11s %10s %10s %10s %10s" % ("function", "variant", "median us", "min us",
                                                "max us", "batch"))
    ratios = {}
    for function in FUNCTIONS:
        entry = result["functions"][function]
        variants = entry["variants"]
        for name in VARIANTS:
            if name in variants:
                v = variants[name]
                print("%-17s %-11s %s %s %s %10d" % (function, name, _us(v["median"]),
                                                     _us(v["min"]), _us(v["max"]),
                                                     entry["batch"]))
        g = variants["glyphize"]["median"]
        r = {other: g / variants[other]["median"] for other in VARIANTS[:-1] if other in variants}
        fastest = {other: variants["glyphize"]["min"] / variants[other]["min"]
                   for other in r}
        ratios[function] = r
        text = "  ".join("%s %.3f [%.3f]" % (k, v, fastest[k]) for k, v in r.items())
        if "floor+host" in variants and "plain" in variants:
            host = variants["floor+host"]["median"]
            glue = (g - host) / (variants["plain"]["median"] - host)
            text += "  glue %.3f" % glue
            r["glue"] = glue
        print("%-17s glyphize / %s" % ("", text))
    return ratios


def report_steady(result, verdicts):
    points = result["points"]
    print("\n== steady state (Python %s, %d images after %d to warm up)"
          % (result["python"], result["images"], result["warmup"]))
    print("%10s %12s %12s %10s" % ("images", "RSS KiB", "blocks", "seconds"))
    for p in points:
        print("%10d %12d %12d %10.1f" % (p["images"], p["rss"] // 1024, p["blocks"],
                                         p["seconds"]))
    images = points[-1]["images"] - points[0]["images"]
    rss = (points[-1]["rss"] - points[0]["rss"]) / images
    blocks = (points[-1]["blocks"] - points[0]["blocks"]) / images
    half = points[len(points) // 2]
    later = (points[-1]["rss"] - half["rss"]) / (points[-1]["images"] - half["images"])
    print("growth per image: %.3f bytes resident (%.3f over the second half), "
          "%.4f allocated blocks; %.1f us per image"
          % (rss, later, blocks, points[-1]["seconds"] / images * 1e6))
    # A page is 4096 bytes: one page more over the run is noise, while one
    # object kept per image would add a block and some 50 bytes per image.
    verdicts.append(("memory growth per image 0 (resident bytes, blocks)",
                     "%.3f, %.4f" % (rss, blocks), rss < 1 and blocks < 0.1))


def report_startup(result, verdicts):
    c = result["commands"]
    print("\n== start-up (Python %s, %d runs each, interleaved)" % (result["python"],
                                                                   result["runs"]))
    print("%-18s %10s %10s %10s" % ("command", "median ms", "min ms", "max ms"))
    for name, v in c.items():
        print("%-18s %10.2f %10.2f %10.2f" % (name, v["median"] * 1e3, v["min"] * 1e3,
                                              v["max"] * 1e3))
    imports = c["import glyphize"]["median"] / c["import packages"]["median"]
    command = c["glyphize main"]["median"] / c["plain main"]["median"]
    paired = result["paired"]
    own = result["own"]
    print("import glyphize / import packages %.4f (paired by round %.4f); "
          "glyphize main / plain main %.4f (paired %.4f)"
          % (imports, paired["import"], command, paired["command"]))
    print("inside one process: packages %.2f ms, then glyphize itself %.2f ms: "
          "(packages + glyphize) / packages %.4f"
          % (own["packages"]["median"] * 1e3, own["glyphize"]["median"] * 1e3, own["ratio"]))
    verdicts.append(("import <= %.2f x packages (wall clock, paired)" % IMPORT_TARGET,
                     "%.4f" % paired["import"], paired["import"] <= IMPORT_TARGET))
    verdicts.append(("import <= %.2f x packages (in one process)" % IMPORT_TARGET,
                     "%.4f" % own["ratio"], own["ratio"] <= IMPORT_TARGET))
    verdicts.append(("command line <= %.2f x plain command line (paired)" % IMPORT_TARGET,
                     "%.4f" % paired["command"], paired["command"] <= IMPORT_TARGET))


def call_verdicts(real, noop, lean, verdicts):
    for kind, ratios in (("stand-in classes", noop), ("lean stand-ins", lean)):
        if ratios is not None:
            r = ratios["drawSigil"]
            verdicts.append(("own cost, %s: drawSigil <= %.1f x plain (glue only)"
                             % (kind, OWN_COST_TARGET), "%.3f (%.3f)" % (r["plain"], r["glue"]),
                             r["plain"] <= OWN_COST_TARGET))
    if real is None:
        return
    for function in FUNCTIONS:
        r = real[function]
        if "floor" in r:
            target = DRAW_SIGIL_FLOOR_TARGET if function == "drawSigil" else FLOOR_TARGET
            verdicts.append(("%s <= %.2f x floor" % (function, target), "%.3f" % r["floor"],
                             r["floor"] <= target))
        if function != "drawSigil":
            verdicts.append(("%s < plain" % function, "%.3f" % r["plain"], r["plain"] < 1))


# --------------------------------------------------------------------------


def child(arguments):
    if arguments.child in ("real", "noop", "lean"):
        result = run_calls(arguments.child, arguments.rounds, arguments.sample)
    elif arguments.child == "steady":
        result = run_steady(arguments.images, arguments.warmup)
    else:
        raise SystemExit("unknown part " + arguments.child)
    json.dump(result, sys.stdout)


def in_child(part, arguments):
    command = [sys.executable, os.path.abspath(__file__), "--child", part,
               "--rounds", str(arguments.rounds), "--sample", str(arguments.sample),
               "--images", str(arguments.images), "--warmup", str(arguments.warmup)]
    done = subprocess.run(command, stdout=subprocess.PIPE, check=True)
    return json.loads(done.stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true",
                        help="a short smoke run: few rounds, runs and images")
    parser.add_argument("--parts", default="calls,standins,startup,steady",
                        help="comma-separated, from calls, standins, startup, steady")
    parser.add_argument("--rounds", type=int, help="samples per variant (default 300)")
    parser.add_argument("--sample", type=float, default=0.002,
                        help="seconds per sample, roughly (default 0.002)")
    parser.add_argument("--runs", type=int, help="start-up runs per command (default 60)")
    parser.add_argument("--images", type=int, help="steady-state images (default 100000)")
    parser.add_argument("--warmup", type=int, help="images drawn before the first sample")
    parser.add_argument("--json", help="also write every figure to this file")
    parser.add_argument("--report", metavar="JSON",
                        help="print the report of a file written by --json, measure nothing")
    parser.add_argument("--child", help=argparse.SUPPRESS)
    arguments = parser.parse_args()
    quick = arguments.quick
    arguments.rounds = arguments.rounds or (5 if quick else 300)
    arguments.runs = arguments.runs or (3 if quick else 60)
    arguments.images = arguments.images or (200 if quick else 100000)
    arguments.warmup = arguments.warmup if arguments.warmup is not None else (
        20 if quick else 1000)
    if arguments.child:
        return child(arguments)

    if arguments.report:
        with open(arguments.report) as f:
            return report(json.load(f))
    parts = arguments.parts.split(",")
    unknown = set(parts) - {"calls", "standins", "startup", "steady"}
    if unknown:
        parser.error("unknown parts: %s" % ", ".join(sorted(unknown)))
    figures = {"settings": {"quick": quick, "rounds": arguments.rounds, "runs": arguments.runs,
                            "images": arguments.images}}
    if "calls" in parts:
        figures["calls"] = in_child("real", arguments)
    if "standins" in parts:
        figures["standins"] = in_child("noop", arguments)
        figures["lean"] = in_child("lean", arguments)
    if "startup" in parts:
        figures["startup"] = run_startup(arguments.runs)
    if "steady" in parts:
        figures["steady"] = in_child("steady", arguments)
    if arguments.json:
        with open(arguments.json, "w") as f:
            json.dump(figures, f, indent=1)
    report(figures)


def report(figures):
    verdicts = []
    real = noop = lean = None
    if "calls" in figures:
        real = report_calls(figures["calls"], "calls with the real packages", verdicts)
    if "standins" in figures:
        noop = report_calls(figures["standins"], "calls with no-op stand-in classes", verdicts)
    if "lean" in figures:
        lean = report_calls(figures["lean"], "calls with lean no-op stand-ins", verdicts)
    call_verdicts(real, noop, lean, verdicts)
    if "startup" in figures:
        report_startup(figures["startup"], verdicts)
    if "steady" in figures:
        report_steady(figures["steady"], verdicts)
    print("\n== targets")
    if figures.get("settings", {}).get("quick"):
        print("(a --quick run is a smoke test: too few rounds, runs and images to judge by)")
    for what, figure, ok in verdicts:
        print("%s %-62s %s" % (_verdict(ok), what, figure))


if __name__ == "__main__":
    main()
