"""Instructions per call of each variant, counted by valgrind's callgrind.

    PYTHONPATH=BUILD_DIR python benchmarks/instructions.py [--packages real]
        [--functions drawSigil,...] [--calls 100]

Timings on a shared machine move by a few per cent from run to run; the
number of instructions a call executes does not. For every variant of each
function (the same variants as bench.py, built by its `cases`), one process
runs the call `calls` times under callgrind and another runs it 3 x `calls`
times; the difference, divided by 2 x `calls`, is the cost of one call with
start-up and set-up taken out. Both processes build the arguments of all
3 x `calls` calls before the first call, so that their cost cancels too, and
run the calls with the cyclic garbage collector off.
Needs valgrind; all processes run at once.
"""
import argparse
import gc
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import bench  # noqa: E402


def child(packages, function, variant, calls, total):
    import glyphize
    import floor
    import standins

    plain = bench.plain_module()
    modules = (glyphize, plain, floor)
    if packages == "noop":
        bench.bind(modules, standins.noop_packages())
    elif packages == "lean":
        bench.bind(modules, standins.lean_packages())
    workdir = tempfile.mkdtemp(prefix="glyphize-count-")
    os.chdir(workdir)
    sys.argv = list(bench.ARGV)
    run, make_args = {name: (f, m) for name, f, m in
                      bench.cases(glyphize, plain, floor, workdir)[function]}[variant]
    arguments = [make_args() for _ in range(total)]
    sys.stdout = open(os.devnull, "w")
    # A collection in one of the two processes only would count as calls.
    gc.collect()
    gc.disable()
    for args in arguments[:calls]:
        run(*args)


def counted(packages, function, variant, calls, total, out):
    command = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out,
               sys.executable, os.path.abspath(__file__), "--child",
               ",".join([packages, function, variant, str(calls), str(total)])]
    # No idle BLAS threads to count, and the same string hashes, so the same
    # dictionary probes, in every process.
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", PYTHONHASHSEED="0")
    return subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def instructions(path):
    with open(path) as f:
        for line in f:
            match = re.match(r"(summary|totals): (\d+)", line)
            if match:
                return int(match.group(2))
    raise RuntimeError("no instruction count in " + path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--packages", default="real", choices=["real", "noop", "lean"])
    parser.add_argument("--functions", default=",".join(bench.FUNCTIONS))
    parser.add_argument("--calls", type=int, default=100)
    parser.add_argument("--child", help=argparse.SUPPRESS)
    arguments = parser.parse_args()
    if arguments.child:
        packages, function, variant, calls, total = arguments.child.split(",")
        return child(packages, function, variant, int(calls), int(total))

    functions = arguments.functions.split(",")
    low, high = arguments.calls, 3 * arguments.calls
    workdir = tempfile.mkdtemp(prefix="glyphize-count-")
    jobs = {}
    for function in functions:
        variants = [v for v in bench.VARIANTS if function != "nameToPlusCode" or
                    v in ("plain", "glyphize")]
        for variant in variants:
            for calls in (low, high):
                out = os.path.join(workdir, "%s.%s.%d" % (function, variant, calls))
                jobs[function, variant, calls] = (
                    counted(arguments.packages, function, variant, calls, high, out), out)
    for process, _ in jobs.values():
        if process.wait() != 0:
            raise SystemExit("a callgrind run failed: %r" % (process.args,))
    print("instructions per call, packages: %s, Python %s" % (arguments.packages,
                                                             sys.version.split()[0]))
    print("%-17s %12s %12s %12s %12s   glyphize / floor, floor+host, plain"
          % ("function", "floor", "floor+host", "plain", "glyphize"))
    for function in functions:
        per_call = {}
        for (f, variant, calls), (_, out) in jobs.items():
            if f == function and calls == low:
                more = instructions(jobs[function, variant, high][1])
                per_call[variant] = (more - instructions(out)) / (high - low)
        g = per_call["glyphize"]
        print("%-17s %12s %12s %12s %12.0f   %s" % (
            function, *["%.0f" % per_call[v] if v in per_call else "-" for v in bench.VARIANTS[:3]],
            g, "  ".join("%.3f" % (g / per_call[v]) if v in per_call else "-"
                         for v in bench.VARIANTS[:3])))


if __name__ == "__main__":
    main()
