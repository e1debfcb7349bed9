"""What a render worker does with a job: the only web module that draws.

Resolving the inputs (the gazetteer, the zone finder, the name folding) runs
here too, so the server process only reads requests and writes answers.
Every job gives back the answer's bytes and the file name draw would write.
"""
from __future__ import annotations

import contextlib
import json
from typing import Any, Callable, Dict, Tuple

from glyphize_studio.emblem import Emblem, EmblemRequest, resolve
from glyphize_studio.errors import StudioError

Result = Tuple[bytes, str]


def prepare() -> None:
    """Imports the drawing code once and opens the gazetteer and zone finder."""
    from glyphize_studio import extension

    extension.preload()

    for request in (EmblemRequest(place="Paris"), EmblemRequest(lat="0", lon="0")):
        with contextlib.suppress(StudioError):
            resolve(request)


def _svg(emblem: Emblem) -> bytes:
    from glyphize_studio import extension

    return extension.render_svg(emblem)


def _png(emblem: Emblem, size: int) -> bytes:
    from glyphize_studio import render

    return render.svg_to_png(_svg(emblem), size)


def _summary(emblem: Emblem) -> bytes:
    return json.dumps(emblem.summary(), ensure_ascii=False, separators=(",", ":")).encode()


KINDS: Dict[str, Callable[..., bytes]] = {"svg": _svg, "png": _png, "summary": _summary}


def run(job: Tuple[Any, ...]) -> Result:
    """`(kind, request, *more)` → (the bytes, the file name draw would write)."""
    kind, request, *more = job
    emblem = resolve(request)
    return KINDS[kind](emblem, *more), emblem.file_name
