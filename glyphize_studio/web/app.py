"""The web app: routes, static page, worker pool and security headers."""
from __future__ import annotations

import asyncio
import contextlib
import sys
from pathlib import Path
from typing import AsyncIterator, Callable, FrozenSet, List, Optional

from starlette.applications import Starlette
from starlette.concurrency import run_in_threadpool
from starlette.exceptions import HTTPException
from starlette.requests import Request
from starlette.responses import FileResponse, Response
from starlette.routing import Mount, Route
from starlette.staticfiles import StaticFiles

from glyphize_studio import places

from . import jobs, routes
from .draining import Draining
from .pool import RenderPool
from .security import SecurityHeaders

STATIC = Path(__file__).with_name("static")


async def index(request: Request) -> Response:
    return FileResponse(STATIC / "index.html", headers={"Cache-Control": "no-cache"})


async def http_error(request: Request, error: Exception) -> Response:
    status = getattr(error, "status_code", 500)
    message = "nothing here" if status == 404 else str(getattr(error, "detail", "")) or "error"
    return routes.error_response(status, message)


def warm_up() -> None:
    """Opens the gazetteer before the first suggestion is asked for."""
    places.search("Paris", 1)


class StudioApp(SecurityHeaders):
    """The whole app, with what the server needs to stop it: `draining` ends
    the requests in flight, `failures` lists what went wrong while stopping."""

    def __init__(self, app: Draining, hosts: Optional[FrozenSet[str]], failures: List[str]) -> None:
        super().__init__(app, hosts)
        self.draining = app
        self.failures = failures


def create_app(
    workers: Optional[int] = None,
    queue_size: Optional[int] = None,
    time_limit: float = 5.0,
    on_ready: Optional[Callable[[], None]] = None,
    hosts: Optional[FrozenSet[str]] = None,
) -> StudioApp:
    """A fresh app; its worker pool starts and stops with the app's lifespan.
    `hosts`: the Host names it serves (None: any)."""
    pool = RenderPool(jobs.run, jobs.prepare, workers, queue_size, time_limit)
    failures: List[str] = []

    @contextlib.asynccontextmanager
    async def lifespan(app: Starlette) -> AsyncIterator[None]:
        app.state.pool = pool
        await asyncio.gather(pool.start(), run_in_threadpool(warm_up))
        if on_ready is not None:
            on_ready()
        try:
            yield
        finally:
            try:
                await pool.close()
            except Exception as error:  # reported as one line; the server then exits 1
                failures.append("%s: %s" % (type(error).__name__, error))
                print("glyphize-studio: error: the render workers did not stop cleanly: %s" % failures[-1],
                      file=sys.stderr, flush=True)

    app = Starlette(
        routes=[
            Route("/", index),
            Route("/emblem.svg", routes.emblem_svg),
            Route("/emblem.png", routes.emblem_png),
            Route("/api/places", routes.api_places),
            Route("/api/resolve", routes.api_resolve),
            Mount("/static", StaticFiles(directory=STATIC), name="static"),
        ],
        exception_handlers={HTTPException: http_error},
        lifespan=lifespan,
    )
    app.state.places_running = 0
    # Outside Starlette's own error middleware, so that its 500s get the headers too.
    return StudioApp(Draining(app), hosts, failures)
