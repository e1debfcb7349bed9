"""The web app: routes, static page, worker pool and security headers."""
from __future__ import annotations

import asyncio
import contextlib
from pathlib import Path
from typing import AsyncIterator, Callable, Optional

from starlette.applications import Starlette
from starlette.concurrency import run_in_threadpool
from starlette.exceptions import HTTPException
from starlette.requests import Request
from starlette.responses import FileResponse, Response
from starlette.routing import Mount, Route
from starlette.staticfiles import StaticFiles

from glyphize_studio import places

from . import jobs, routes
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


def create_app(
    workers: Optional[int] = None,
    queue_size: Optional[int] = None,
    time_limit: float = 5.0,
    on_ready: Optional[Callable[[], None]] = None,
) -> SecurityHeaders:
    """A fresh app; its worker pool starts and stops with the app's lifespan."""
    pool = RenderPool(jobs.run, jobs.prepare, workers, queue_size, time_limit)

    @contextlib.asynccontextmanager
    async def lifespan(app: Starlette) -> AsyncIterator[None]:
        app.state.pool = pool
        await asyncio.gather(pool.start(), run_in_threadpool(warm_up))
        if on_ready is not None:
            on_ready()
        try:
            yield
        finally:
            await pool.close()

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
    # Outside Starlette's own error middleware, so that its 500s get the headers too.
    return SecurityHeaders(app)
