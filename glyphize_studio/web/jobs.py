"""What a render worker does with a job: the only web module that draws."""
from __future__ import annotations

from typing import Any, Callable, Dict, Tuple


def prepare() -> None:
    """Imports the drawing code once, when the worker starts."""
    from glyphize_studio import render  # noqa: F401


def _svg(emblem: Any) -> bytes:
    from glyphize_studio import render

    return render.render_svg(emblem)


def _png(emblem: Any, size: int) -> bytes:
    from glyphize_studio import render

    return render.svg_to_png(render.render_svg(emblem), size)


KINDS: Dict[str, Callable[..., bytes]] = {"svg": _svg, "png": _png}


def run(job: Tuple[Any, ...]) -> bytes:
    """`("svg", emblem)` or `("png", emblem, size)` → the file's bytes."""
    kind, *arguments = job
    return KINDS[kind](*arguments)
