"""What a user would write instead of `glyphize-studio batch`: a plain
multiprocessing.Pool(N).map over glyphize.drawSigil, each call writing its
own file (and, for PNG, converting it with CairoSVG as the studio does).

    python benchmarks/plain_pool.py INPUTS.jsonl OUT_DIR JOBS svg|png SIZE

INPUTS.jsonl holds one [lat, lon, epoch, square, radial, stem] a line, the
inputs the studio resolved for each row (studio_batch.py writes it).
"""
import contextlib
import io
import json
import multiprocessing
import os
import sys

import glyphize

from glyphize_studio.render import svg_to_png


def draw(job):
    lat, lon, epoch, square, radial, stem, folder, kind, size = job
    path = os.path.join(folder, stem + ".svg")
    with contextlib.redirect_stdout(io.StringIO()):
        glyphize.drawSigil(lat, lon, epoch, square, radial, path)
    if kind == "png":
        with open(path, "rb") as stream:
            png = svg_to_png(stream.read(), size)
        with open(os.path.join(folder, stem + ".png"), "wb") as stream:
            stream.write(png)
        os.unlink(path)


def main() -> None:
    inputs, folder, jobs, kind, size = sys.argv[1:]
    with open(inputs, encoding="utf-8") as stream:
        work = [json.loads(line) + [folder, kind, int(size)] for line in stream]
    with multiprocessing.get_context("fork").Pool(int(jobs)) as pool:
        pool.map(draw, work, chunksize=max(1, len(work) // (4 * int(jobs))))


if __name__ == "__main__":
    main()
