"""`glyphize-studio batch`: good and bad rows, the failure report, the contact
sheet, the resume, and a batch stopped by Ctrl-C or a killed worker."""
import csv
import os
import signal
import subprocess
import sys
import time
from html.parser import HTMLParser
from pathlib import Path
from urllib.parse import quote

import glyphize
import pytest
from openlocationcode import openlocationcode as olc

import glyphize_studio

HEADER = "place,lat,lon,when,zone,first,last,file\n"
# (row text, the message of its failure or None); the row numbers count the
# header as row 1 and the blank line too.
ROWS = [
    ('"Paris, FR",,,1990-05-17 14:30,,Jane,Doe,', None),
    (",48.8584,2.2945,2000-01-01 12:00,Europe/Paris,,,tower", None),
    ("Nowhereville,,,2000-01-01 12:00,,,,", "no town called 'Nowhereville'"),
    (",91,0,2000-01-01 12:00,UTC,,,", "the latitude 91 is out of range"),
    ("", None),
    (",10,10,,UTC,,,", "the row has no time in its 'when' column"),
    (",10,10,2000-01-01 12:00,UTC,,,../evil", "must be a plain file name, without folders"),
    (",10,10,2000-01-01 12:00,UTC,,,,surplus", "the row has 9 cells but the header names 8 columns"),
    (",10,10,2000-01-01 12:00,UTC,Ann,Lee,", None),
    (",20,20,2000-01-01 12:00,UTC,Ann,Lee,", "writes the same file as row 10 (Lee_Ann.svg)"),
    (",10,10,2021-03-28 02:30,Europe/Paris,,,gap", "does not exist in Europe/Paris"),
]
EXPECTED_FILES = {"Doe_Jane.svg", "tower.svg", "Lee_Ann.svg"}


def write_rows(path, rows):
    path.write_text(HEADER + "".join(text + "\n" for text in rows), encoding="utf-8")
    return str(path)


def failures(folder):
    with open(folder / "failures.csv", newline="", encoding="utf-8") as stream:
        return [(int(row["row"]), row["message"]) for row in csv.DictReader(stream)]


def leftovers(folder):
    """Files that only a stopped write would leave: temporary ones."""
    return [name for name in os.listdir(folder) if name.startswith(".") or name.endswith(".part")]


class Sheet(HTMLParser):
    """The contact sheet's images, captions and every element name."""

    def __init__(self, text):
        super().__init__()
        self.images, self.captions, self.tags = [], [], set()
        self._caption = None
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        self.tags.add(tag)
        if tag == "img":
            self.images.append(dict(attrs)["src"])
        elif tag == "figcaption":
            self._caption = []

    def handle_endtag(self, tag):
        if tag == "figcaption":
            self.captions.append("".join(self._caption))
            self._caption = None

    def handle_data(self, data):
        if self._caption is not None:
            self._caption.append(data)


@pytest.fixture
def batch_file(tmp_path):
    return write_rows(tmp_path / "rows.csv", [text for text, _ in ROWS])


def test_good_rows_are_drawn_and_bad_ones_reported(studio, tmp_path, batch_file):
    out = tmp_path / "out"
    result = studio("batch", batch_file, "--out", str(out), "--jobs", "2")
    assert result.code == 1
    assert "Traceback" not in result.err
    assert result.err.splitlines()[-1] == "glyphize-studio: error: 7 rows failed: see %s" % (out / "failures.csv")
    assert result.out.startswith("10 rows: 3 drawn, 0 already there, 7 failed")

    expected = [(number, message) for number, (_, message) in enumerate(ROWS, start=2) if message]
    got = failures(out)
    assert [number for number, _ in got] == [number for number, _ in expected]
    for (_, message), (_, wanted) in zip(got, expected):
        assert wanted in message
    assert set(os.listdir(out)) == EXPECTED_FILES | {"failures.csv", "index.html"}

    # The images are the module's own, byte for byte.
    reference = tmp_path / "module.svg"
    glyphize.drawSigil(48.8584, 2.2945, 946724400.0, "V75V+9R", "8FW4", str(reference))
    assert (out / "tower.svg").read_bytes() == reference.read_bytes()
    glyphize.drawSigil(10.0, 10.0, 946728000.0, glyphize.nameToPlusCode("Ann"),
                       glyphize.nameToPlusCode("Lee"), str(reference))
    assert (out / "Lee_Ann.svg").read_bytes() == reference.read_bytes()

    sheet = Sheet((out / "index.html").read_text(encoding="utf-8"))
    assert sheet.images == ["Doe_Jane.svg", "tower.svg", "Lee_Ann.svg"]
    assert sheet.captions[0].startswith("Doe_Jane.svg row 2Jane Doe, Paris, Île-de-France, FR (48.85341, 2.34880), 1990-05-17 14:30")
    assert "642947400.0; Asc 11°40′ Vir, Sun 26°20′ Tau, Moon 22°42′ Aqu, Merc 7°55′ Tau," in sheet.captions[0]
    assert "7 failed (see failures.csv)" in (out / "index.html").read_text(encoding="utf-8")


def test_user_text_reaches_the_contact_sheet_as_text(studio, tmp_path):
    rows = [',10,10,2000-01-01 12:00,UTC,"<script>alert(1)</script>Zoë",<b>Lee</b>,"a&b <img src=x>"']
    out = tmp_path / "out"
    result = studio("batch", write_rows(tmp_path / "rows.csv", rows), "--out", str(out), "--jobs", "1")
    assert result.code == 0, result.err
    text = (out / "index.html").read_text(encoding="utf-8")
    sheet = Sheet(text)
    assert sheet.tags.isdisjoint({"script", "b"})
    assert sheet.images == ["a%26b%20%3Cimg%20src%3Dx%3E.svg"]
    assert (out / "a&b <img src=x>.svg").is_file()
    assert "<script>alert(1)</script>Zoë <b>Lee</b>" in sheet.captions[0]


def test_a_rerun_draws_only_what_is_missing_and_force_draws_all(studio, tmp_path):
    rows = [",10,%d,2000-01-01 12:00,UTC,,,row%d" % (n, n) for n in range(6)]
    batch_file = write_rows(tmp_path / "rows.csv", rows + [",95,0,2000-01-01 12:00,UTC,,,bad"])
    out = tmp_path / "out"
    result = studio("batch", batch_file, "--out", str(out), "--format", "both", "--size", "32")
    assert result.code == 1
    assert result.err.splitlines()[-1] == "glyphize-studio: error: 1 row failed: see %s" % (out / "failures.csv")
    assert failures(out) == [(8, "the latitude 95 is out of range: it lies between -90 and 90 degrees")]

    (out / "row1.svg").unlink()
    (out / "row2.png").unlink()
    (out / "row3.svg").write_text("<svg>kept</svg>")
    result = studio("batch", write_rows(tmp_path / "rows.csv", rows), "--out", str(out), "--format", "both",
                    "--size", "32")
    assert result.code == 0, result.err
    assert result.out.startswith("6 rows: 2 drawn, 4 already there, 0 failed")
    assert (out / "row1.svg").is_file() and (out / "row2.png").is_file()
    assert (out / "row3.svg").read_text() == "<svg>kept</svg>"
    assert not (out / "failures.csv").exists()  # nothing failed this time
    assert len(Sheet((out / "index.html").read_text()).images) == 6

    # A file cut short (by a power cut before the batch's closing sync) is
    # drawn again, whatever its kind.
    whole = {name: (out / name).read_bytes() for name in ("row4.svg", "row5.png")}
    for name, data in whole.items():
        (out / name).write_bytes(data[: len(data) // 2])
    (out / "row0.png").write_bytes(b"")
    result = studio("batch", str(tmp_path / "rows.csv"), "--out", str(out), "--format", "both", "--size", "32")
    assert result.code == 0, result.err
    assert result.out.startswith("6 rows: 3 drawn, 3 already there, 0 failed")
    assert {name: (out / name).read_bytes() for name in whole} == whole
    assert (out / "row0.png").read_bytes().endswith(b"IEND\xaeB`\x82")

    result = studio("batch", str(tmp_path / "rows.csv"), "--out", str(out), "--force",
                    "--format", "svg")
    assert result.out.startswith("6 rows: 6 drawn, 0 already there, 0 failed")
    assert (out / "row3.svg").read_text().startswith("<?xml")


@pytest.mark.parametrize("args, message", [
    (["--jobs", "0"], "--jobs 0 is out of range: 1 to 1024"),
    (["--jobs", "many"], "--jobs 'many' is not a whole number"),
    (["--size", "0"], "the size 0 is out of range: 1 to 10000 pixels"),
])
def test_bad_options_are_one_line_and_exit_2(studio, tmp_path, batch_file, args, message):
    result = studio("batch", batch_file, "--out", str(tmp_path / "out"), *args)
    assert (result.code, result.err) == (2, "glyphize-studio: error: %s\n" % message)


def test_an_output_folder_whose_parent_is_missing_is_refused(studio, tmp_path, batch_file):
    result = studio("batch", batch_file, "--out", str(tmp_path / "no" / "out"))
    assert result.code == 2
    assert "does not exist, nor its parent" in result.err
    assert not (tmp_path / "no").exists()


def test_a_full_disk_stops_the_batch_with_exit_1_and_no_partial_file(studio, tmp_path, monkeypatch):
    from glyphize_studio.batch import run

    from . import batch_faults

    # The workers draw on a disk with room for three images.
    monkeypatch.setattr(run, "draw_row", batch_faults.draw_row_until_full)
    rows = [",10,%d,2000-01-01 12:00,UTC,,,row%d" % (n, n) for n in range(20)]
    out = tmp_path / "out"
    result = studio("batch", write_rows(tmp_path / "rows.csv", rows), "--out", str(out), "--jobs", "2")
    assert result.code == 1
    assert result.err.startswith("glyphize-studio: error: no space left on the disk to write ")
    assert "Traceback" not in result.err
    made = sorted(os.listdir(out))
    assert 1 <= len(made) <= 3 and all(name.endswith(".svg") for name in made)
    assert all((out / name).read_bytes().endswith(b"</svg>") for name in made)


# -- a batch stopped from outside: a real process, as a person runs it -------

MANY = 60


def start_batch(tmp_path, *extra):
    rows = [",%.2f,%.2f,2000-01-01 12:00,UTC,,,img%03d" % (n * 0.5 - 30, n, n) for n in range(MANY)]
    batch_file = write_rows(tmp_path / "rows.csv", rows)
    out = tmp_path / "out"
    # The package under test, wherever pytest imported it from.
    env = dict(os.environ, PYTHONPATH=str(Path(glyphize_studio.__file__).parent.parent))
    args = [sys.executable, "-m", "glyphize_studio", "batch", batch_file, "--out", str(out),
            "--jobs", "2", "--format", "png", "--size", "64", *extra]
    process = subprocess.Popen(args, cwd=str(tmp_path), env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True, start_new_session=True)
    return process, out, args, env


def wait_for_images(out, count, process, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and process.poll() is None:
        if out.is_dir() and sum(name.endswith(".png") for name in os.listdir(out)) >= count:
            return
        time.sleep(0.005)
    pytest.fail("the batch made no %d images in %s s" % (count, seconds))


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                stat = Path("/proc", entry, "stat").read_text()
            except OSError:
                continue
            if int(stat.rsplit(")", 1)[1].split()[1]) == pid:
                found.append(int(entry))
    return found


def workers_of(pid):
    """The batch's worker processes: its children."""
    return children(pid)


def whole_pngs(out):
    names = sorted(name for name in os.listdir(out) if name.endswith(".png"))
    for name in names:
        data = (out / name).read_bytes()
        assert data.startswith(b"\x89PNG") and data.endswith(b"IEND\xaeB`\x82"), name
    return names


def all_done_and_a_rerun_draws_nothing(process, err, out, args, env, cwd):
    """The stopped worker cost nothing: every image whole, no temporary file,
    and the same command again finds all there."""
    assert process.returncode == 0, err
    assert len(whole_pngs(out)) == MANY
    assert leftovers(out) == []

    rerun = subprocess.run(args, cwd=str(cwd), env=env, capture_output=True, text=True, timeout=120)
    assert rerun.returncode == 0, rerun.stderr
    assert rerun.stdout.startswith("%d rows: 0 drawn, %d already there, 0 failed" % (MANY, MANY))


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads worker processes from /proc")
def test_a_killed_worker_leaves_no_partial_file_and_the_batch_completes(tmp_path):
    process, out, args, env = start_batch(tmp_path)
    try:
        wait_for_images(out, 3, process)
        workers = workers_of(process.pid)
        assert len(workers) == 2
        os.kill(workers[0], signal.SIGKILL)
        _, err = process.communicate(timeout=60)
    finally:
        process.kill()
    all_done_and_a_rerun_draws_nothing(process, err, out, args, env, tmp_path)


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads worker processes from /proc")
def test_a_rerun_clears_what_a_batch_killed_outright_left(tmp_path):
    process, out, args, env = start_batch(tmp_path)
    try:
        wait_for_images(out, 3, process)
        os.killpg(process.pid, signal.SIGKILL)  # no clean-up at all
        process.wait(timeout=30)
    finally:
        process.kill()
    # What such a kill can leave: temporary files of images and reports.
    for name in (".img999.png.k3j_9zx2.part", ".index.html.abcdefgh.part", ".failures.csv.00000000.part"):
        (out / name).write_bytes(b"cut sh")
    (out / ".notes.txt.abcdefgh.part").write_text("not ours")
    rerun = subprocess.run(args, cwd=str(tmp_path), env=env, capture_output=True, text=True, timeout=60)
    assert rerun.returncode == 0, rerun.stderr
    assert leftovers(out) == [".notes.txt.abcdefgh.part"]
    assert len(whole_pngs(out)) == MANY


def test_ctrl_c_leaves_whole_images_only_and_a_rerun_completes(tmp_path):
    process, out, args, env = start_batch(tmp_path)
    try:
        wait_for_images(out, 3, process)
        os.killpg(process.pid, signal.SIGINT)  # as a terminal sends Ctrl-C: to the whole group
        _, err = process.communicate(timeout=30)
    finally:
        process.kill()
    assert process.returncode == 130
    assert "Traceback" not in err
    assert err.splitlines()[-1].startswith("glyphize-studio: interrupted: the images written are whole")
    done = whole_pngs(out)
    assert 3 <= len(done) < MANY
    assert leftovers(out) == []
    assert not (out / "index.html").exists()

    rerun = subprocess.run(args, cwd=str(tmp_path), env=env, capture_output=True, text=True, timeout=60)
    assert rerun.returncode == 0, rerun.stderr
    assert rerun.stdout.startswith("%d rows: %d drawn, %d already there, 0 failed" % (MANY, MANY - len(done), len(done)))
    assert len(whole_pngs(out)) == MANY


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="runs the bar on a pseudo-terminal")
def test_the_progress_bar_on_a_terminal_starts_no_thread_that_could_take_ctrl_c():
    # A thread that does not hold SIGINT back would take the Ctrl-C that the
    # main thread holds while it puts a file in place.
    import pty

    code = ("import threading; from glyphize_studio.batch.progress import Progress; p = Progress(3); "
            "p.advance(False); print('threads', len(threading.enumerate())); p.close()")
    env = dict(os.environ, PYTHONPATH=str(Path(glyphize_studio.__file__).parent.parent))
    ours, theirs = pty.openpty()
    try:
        done = subprocess.run([sys.executable, "-c", code], stdin=theirs, stdout=subprocess.PIPE, stderr=theirs,
                              env=env, text=True, timeout=30)
    finally:
        os.close(ours)
        os.close(theirs)
    assert done.stdout.strip() == "threads 1"


# -- hostile rows and a second batch -----------------------------------------

def test_a_second_batch_into_the_same_folder_is_refused_and_the_first_completes(studio, tmp_path):
    process, out, args, env = start_batch(tmp_path)
    try:
        wait_for_images(out, 3, process)
        second = studio("batch", str(tmp_path / "rows.csv"), "--out", str(out), "--jobs", "1")
        _, err = process.communicate(timeout=60)
    finally:
        process.kill()
    assert (second.code, second.err) == (
        2, "glyphize-studio: error: another batch is writing in the folder %s: wait for it to end, or write "
        "in another folder\n" % out)
    assert process.returncode == 0, err
    assert len(whole_pngs(out)) == MANY
    assert len(Sheet((out / "index.html").read_text(encoding="utf-8")).images) == MANY
    assert leftovers(out) == []


def test_long_names_and_names_that_look_alike(studio, tmp_path):
    long_stem = "x" * 250  # fits; its temporary name would not, were it not cut short
    rows = [
        ",10,10,2000-01-01 12:00,UTC,,,%s" % long_stem,
        ",10,11,2000-01-01 12:00,UTC,%s,Lee," % ("Щ" * 64),  # the default name: 4 letters a Щ
        ",10,12,2000-01-01 12:00,UTC,,,Zo\u00e9",
        ",10,13,2000-01-01 12:00,UTC,,,Zoe\u0301",  # the same name in NFD
        ",10,14,2000-01-01 12:00,UTC,,,Lee",
        ",10,15,2000-01-01 12:00,UTC,,,LEE.svg",  # one file on a disk that ignores case
        ",10,16,2000-01-01 12:00,UTC,,,after",
    ]
    out = tmp_path / "out"
    result = studio("batch", write_rows(tmp_path / "rows.csv", rows), "--out", str(out), "--jobs", "2")
    assert result.code == 1, result.err
    assert result.out.startswith("7 rows: 4 drawn, 0 already there, 3 failed")
    got = failures(out)
    assert [number for number, _ in got] == [3, 5, 7]
    assert "is longer than 251 bytes" in got[0][1]
    assert got[1][1].startswith("writes the same file as row 4 (Zo\u00e9.svg)")
    assert got[2][1].startswith("writes the same file as row 6 (Lee.svg)")
    assert set(os.listdir(out)) == {long_stem + ".svg", "Zo\u00e9.svg", "Lee.svg", "after.svg", "failures.csv",
                                    "index.html"}
    # Each name holds the first row's image, never the look-alike's.
    from openlocationcode import openlocationcode as olc

    for name, lon in (("Zo\u00e9.svg", 12.0), ("Lee.svg", 14.0)):
        code = olc.encode(10.0, lon)
        reference = tmp_path / "module.svg"
        glyphize.drawSigil(10.0, lon, 946728000.0, code[4:], code[:4], str(reference))
        assert (out / name).read_bytes() == reference.read_bytes(), name
    sheet = Sheet((out / "index.html").read_text(encoding="utf-8"))
    assert sheet.images == [quote(long_stem + ".svg"), "Zo%C3%A9.svg", "Lee.svg", "after.svg"]


def test_a_killed_batchs_worker_folders_are_removed_by_the_next(studio, tmp_path):
    import multiprocessing
    import tempfile

    gone = multiprocessing.get_context("spawn").Process(target=int)
    gone.start()
    gone.join()
    left = Path(tempfile.gettempdir(), "glyphize-batch-%d-k3j9zx2a" % gone.pid)
    (left / "worker-1").mkdir(parents=True)
    rows = [",10,10,2000-01-01 12:00,UTC,,,one"]
    result = studio("batch", write_rows(tmp_path / "rows.csv", rows), "--out", str(tmp_path / "out"))
    assert result.code == 0, result.err
    assert not left.exists()


def test_a_cluster_on_a_python_dask_does_not_run_on_is_refused_in_one_line(studio, tmp_path, batch_file,
                                                                           monkeypatch):
    import types

    from glyphize_studio.batch import cluster

    monkeypatch.setattr(cluster, "sys", types.SimpleNamespace(version_info=(3, 8, 18)))
    result = studio("batch", batch_file, "--out", str(tmp_path / "out"), "--scheduler", "local:2")
    assert (result.code, result.err) == (2, "glyphize-studio: error: --scheduler needs Python 3.10 or newer "
                                         "(Dask does); this is Python 3.8\n")
    assert not (tmp_path / "out").exists()


def test_a_rerun_over_files_all_there_sends_no_row_to_a_worker(studio, tmp_path, monkeypatch):
    from glyphize_studio.batch import run

    from . import batch_faults

    rows = [",10,%d,2000-01-01 12:00,UTC,Ann,Lee,row%d" % (n, n) for n in range(5)]
    batch_file = write_rows(tmp_path / "rows.csv", rows)
    out = tmp_path / "out"
    assert studio("batch", batch_file, "--out", str(out), "--jobs", "2").code == 0
    entries = (out / "index.html").read_text(encoding="utf-8").split("<footer>")[0]

    monkeypatch.setattr(run, "draw_row", batch_faults.draw_row_never)
    rerun = studio("batch", batch_file, "--out", str(out), "--jobs", "2")
    assert (rerun.code, rerun.err) == (0, "")
    assert rerun.out.startswith("5 rows: 0 drawn, 5 already there, 0 failed")
    # The entries, captions and all, as the first run wrote them.
    assert (out / "index.html").read_text(encoding="utf-8").split("<footer>")[0] == entries

    # A row whose file is gone, or that the sheet does not show so, is sent.
    (out / "row2.svg").unlink()
    again = studio("batch", batch_file, "--out", str(out), "--jobs", "2")
    assert again.code == 1
    assert failures(out) == [(4, "AssertionError: row 4 was sent to a worker")]


def test_a_row_can_name_its_town_by_geonames_id(studio, tmp_path):
    rows = tmp_path / "ids.csv"
    rows.write_text("placeid,when,file\n2988507,1990-05-17 14:30,paris\n99999999999,1990-05-17 14:30,none\n",
                    encoding="utf-8")
    out = tmp_path / "out"
    result = studio("batch", str(rows), "--out", str(out), "--jobs", "1")
    assert result.code == 1
    assert [number for number, _ in failures(out)] == [3]
    code = olc.encode(48.85341, 2.3488, 10)
    reference = tmp_path / "module.svg"
    glyphize.drawSigil(48.85341, 2.3488, 642947400.0, code[4:], code[:4], str(reference))
    assert (out / "paris.svg").read_bytes() == reference.read_bytes()
