"""swetest, the command-line front end of the Swiss Ephemeris library, as an
independent check of the longitudes the chart is drawn with."""
import os
import re
import shutil
import subprocess

import pytest

BODY_NAMES = ["Sun", "Moon", "Mercury", "Venus", "Mars", "Jupiter", "Saturn"]


@pytest.fixture
def swetest():
    path = shutil.which("swetest")
    if path is None:
        message = "swetest is not installed (apt-get install swetest)"
        if os.environ.get("CI"):
            pytest.fail(message)
        pytest.skip(message)
    return path


def run_swetest(program, moment, lat, lon, workdir):
    """The eight longitudes swetest prints: the first house cusp, then Sun to Saturn."""
    # "greg" keeps swetest on the Gregorian calendar before 15 October 1582
    # too, as time.gmtime and the chart's julday call are.
    date = "%d.%d.%dgreg" % (moment.tm_mday, moment.tm_mon, moment.tm_year)
    clock = "%02d:%02d:%02d" % (moment.tm_hour, moment.tm_min, moment.tm_sec)
    command = [
        program,
        "-b" + date,
        "-ut" + clock,
        "-p0123456",
        "-house%r,%r,P" % (lon, lat),
        "-fPl",
        "-head",
    ]
    env = {k: v for k, v in os.environ.items() if k != "SE_EPHE_PATH"}
    # swetest also looks for data files in its working directory.
    done = subprocess.run(
        command,
        cwd=str(workdir),
        env=env,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        universal_newlines=True,
        timeout=60,
    )
    assert done.returncode == 0, (command, done.stdout, done.stderr)
    found = {}
    for line in done.stdout.splitlines():
        match = re.match(r"^(Sun|Moon|Mercury|Venus|Mars|Jupiter|Saturn|house  1)\s+(-?\d+\.\d+)$", line)
        if match:
            assert match.group(1) not in found, done.stdout
            found[match.group(1)] = float(match.group(2))
    assert sorted(found) == sorted(BODY_NAMES + ["house  1"]), done.stdout
    return [found["house  1"]] + [found[name] for name in BODY_NAMES]
