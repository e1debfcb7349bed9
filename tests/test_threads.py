"""Threads: sixteen threads drawing with the real packages at once all finish,
and every file they write is whole and byte for byte the image that a
single thread draws from the same input.

The threads switch often (a short switch interval), so that calls into the
module, the drawing package and the ephemeris interleave finely.
Plain pytest draws a few images per thread; GLYPHIZE_TEST_SCALE=1 draws 200
(see support/scale.py). The time the threads took goes to the test's report
(`pytest -rA`, or the JUnit XML).
"""
import sys
import threading
import time

import pytest

import glyphize
from support.scale import SCALE, scaled

THREADS = 16
IMAGES_PER_THREAD = scaled(200, least=5)

# (lat, lon, epoch, squareGlyphize, radialGlyphize): plus codes of places and
# texts made from names, at moments from 1970 to 2100.
INPUTS = [
    (40.7, -74.0, 1700000000.0, "P222+22", "87G8"),
    (51.5, -0.12, 0.0, "GV2G+22", "9C3X"),
    (-33.9, 151.2, 946684800.0, "5652+22", "4RRH"),
    (64.1, -21.9, 4102444800.0, "4VV4+22", "9GV9"),
    (-54.8, -68.3, 1234567890.5, "5Q2H+22", "4VJ4"),
    (0.0, 0.0, 86399.0, "2222+22", "6FG2"),
    (35.7, 139.7, 1500000000.0, "JH67M8H", "9253W6"),
    (-1.3, 36.8, 2000000000.0, "MRJ66", "JV7"),
]


@pytest.fixture
def fine_switching():
    old = sys.getswitchinterval()
    sys.setswitchinterval(1e-5)
    yield
    sys.setswitchinterval(old)


def test_sixteen_threads_write_the_same_images_as_one(tmp_path, fine_switching, capsys,
                                                       request, record_property):
    expected = []
    for n, (lat, lon, epoch, square, radial) in enumerate(INPUTS):
        path = tmp_path / ("single-%d.svg" % n)
        glyphize.drawSigil(lat, lon, epoch, square, radial, str(path))
        expected.append(path.read_bytes())
    assert len(set(expected)) == len(INPUTS)  # the inputs make different images

    start = threading.Barrier(THREADS)
    failures = []
    written = [[] for _ in range(THREADS)]

    def draw(worker):
        try:
            start.wait()
            for image in range(IMAGES_PER_THREAD):
                n = (worker * 3 + image) % len(INPUTS)
                lat, lon, epoch, square, radial = INPUTS[n]
                path = tmp_path / ("t%02d-%03d.svg" % (worker, image))
                glyphize.drawSigil(lat, lon, epoch, square, radial, str(path))
                written[worker].append((path, n))
        except BaseException as error:  # reported below, with the thread it came from
            failures.append((worker, error))

    threads = [threading.Thread(target=draw, args=(worker,)) for worker in range(THREADS)]
    started = time.perf_counter()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=600)
    elapsed = time.perf_counter() - started
    capsys.readouterr()  # the progress lines of every image

    assert not [thread for thread in threads if thread.is_alive()]
    assert failures == []
    for worker in range(THREADS):
        assert len(written[worker]) == IMAGES_PER_THREAD
        for path, n in written[worker]:
            assert path.read_bytes() == expected[n], path.name
            path.unlink()
    record_property("seconds", round(elapsed, 2))
    request.node.add_report_section("call", "timing", "%d threads x %d images in %.1fs"
                                    % (THREADS, IMAGES_PER_THREAD, elapsed))



class Quiet:
    """A drawing package, and all it makes, that does nothing."""

    def __getattr__(self, name):
        return self

    def __call__(self, *args, **kwargs):
        return self


class Ephemeris:
    """Answers of the shapes the chart reads, at once."""

    def julday(self, *args):
        return 2460263.4259

    def deltat(self, jd):
        return 0.0008

    def calc(self, te, body):
        return ((10.0 * body, 0.0), 258)

    def houses_ex(self, *args):
        return ((64.35,), ())


def test_names_rebound_while_threads_draw(monkeypatch):
    """Threads keep drawing while another rebinds and deletes the module names
    they look up: each call either finishes or raises NameError, nothing else."""
    quiet = Quiet()
    monkeypatch.setattr(glyphize, "svg", quiet)
    monkeypatch.setattr(glyphize, "swe", Ephemeris())
    monkeypatch.setattr(glyphize, "print", id, raising=False)
    # The function objects themselves: the names are about to come and go.
    radial, square = glyphize.radialSigil, glyphize.magicSquareSigil
    chart, compose = glyphize.astroChart, glyphize.drawSigil
    calls = [
        lambda: radial("8FVC9G8F+6X", quiet),
        lambda: square("8FVC9G8F+6X", quiet),
        lambda: chart(40.7, -74.0, 1.7e9, quiet),
        lambda: compose(40.7, -74.0, 1.7e9, "9G8F+6X", "8FVC", "x.svg"),
    ]
    stop = threading.Event()
    outcomes = []
    unexpected = []

    def draw(worker):
        done = {"finished": 0, "NameError": 0}
        try:
            while not stop.is_set():
                try:
                    calls[worker % len(calls)]()
                    done["finished"] += 1
                except NameError:
                    done["NameError"] += 1
        except BaseException as error:
            unexpected.append(error)
        outcomes.append(done)

    def meddle():
        names = ("svg", "swe", "math", "time", "astroChart", "radialSigil", "magicSquareSigil")
        saved = {name: getattr(glyphize, name) for name in names}
        try:
            while not stop.is_set():
                for name in names:
                    delattr(glyphize, name)
                    time.sleep(0)
                    setattr(glyphize, name, saved[name])
        finally:
            for name, value in saved.items():
                setattr(glyphize, name, value)

    threads = [threading.Thread(target=draw, args=(worker,)) for worker in range(8)]
    threads.append(threading.Thread(target=meddle))
    old = sys.getswitchinterval()
    sys.setswitchinterval(1e-5)
    try:
        for thread in threads:
            thread.start()
        time.sleep(max(0.5, 3 * SCALE))
    finally:
        stop.set()
        for thread in threads:
            thread.join(timeout=60)
        sys.setswitchinterval(old)
    assert not [thread for thread in threads if thread.is_alive()]
    assert unexpected == []
    assert len(outcomes) == 8
    assert sum(done["finished"] for done in outcomes) > 0
    assert sum(done["NameError"] for done in outcomes) > 0
