"""The HTTP interface: the emblem as SVG or PNG, places, and what would be drawn.

Every answer comes from the studio core: places are searched, inputs resolved
and errors worded there; inputs are resolved and images drawn in the worker
pool. This module only reads the query, picks the status and sets the headers.
"""
from __future__ import annotations

import re
from typing import Any, Dict, Optional, Tuple
from urllib.parse import quote

from starlette.concurrency import run_in_threadpool
from starlette.requests import Request
from starlette.responses import JSONResponse, Response

from glyphize_studio import places
from glyphize_studio.numbers import png_size, whole_number
from glyphize_studio.emblem import EmblemRequest
from glyphize_studio.errors import StudioError

from .pool import JobError, PoolBusy, RenderFailed, RenderPool

REQUEST_FIELDS = ("place", "placeid", "lat", "lon", "when", "zone", "calendar", "first", "last")
PLACES_LIMIT_DEFAULT = 10
PLACES_LIMIT_MAX = 50
RETRY_AFTER_SECONDS = "1"
# An emblem drawn for a given moment never changes; one for "now" does.
CACHE_FIXED = "public, max-age=86400"
CACHE_NOW = "no-store"
MEDIA_TYPES = {"svg": "image/svg+xml", "png": "image/png"}


def error_response(
    status: int, message: str, field: Optional[str] = None, headers: Optional[Dict[str, str]] = None,
    details: Optional[Dict[str, Any]] = None,
) -> JSONResponse:
    # What the error carries for the page (a doubled hour's "readings") goes
    # beside its line; it never replaces the line or the field.
    body: Dict[str, Any] = dict(details or {})
    body["error"] = message
    if field is not None:
        body["field"] = field
    return JSONResponse(body, status_code=status, headers=headers)


def emblem_request(request: Request) -> EmblemRequest:
    # A field left empty on the page is a field not given.
    values = {name: request.query_params.get(name) or None for name in REQUEST_FIELDS}
    return EmblemRequest(**values)


def attachment(file_name: str, kind: str) -> str:
    """A Content-Disposition for the name draw would write, safe in a header."""
    stem = file_name[: -len(".svg")] if file_name.endswith(".svg") else file_name
    name = "%s.%s" % (stem, kind)
    plain = re.sub(r"[^A-Za-z0-9._+-]", "_", name)
    return "attachment; filename=\"%s\"; filename*=UTF-8''%s" % (plain, quote(name, safe=""))


async def through_pool(request: Request, job: Tuple[Any, ...]) -> "Tuple[bytes, str] | Response":
    """The job's (bytes, file name), or the error answer to give instead."""
    pool: RenderPool = request.app.state.pool
    try:
        result: Tuple[bytes, str] = await pool.run(job)
        return result
    except JobError as error:
        return error_response(422, str(error), error.field, details=error.details)
    except PoolBusy:
        return error_response(
            503, "every renderer is busy; please try again in a moment",
            headers={"Retry-After": RETRY_AFTER_SECONDS},
        )
    except RenderFailed as failure:
        return error_response(failure.status, str(failure))


async def image(request: Request, kind: str) -> Response:
    job: Tuple[Any, ...] = (kind, emblem_request(request))
    if kind == "png":
        try:
            job += (png_size(request.query_params.get("size") or None),)
        except StudioError as error:
            return error_response(422, str(error), error.field)
    answer = await through_pool(request, job)
    if isinstance(answer, Response):
        return answer
    data, file_name = answer
    headers = {"Cache-Control": CACHE_FIXED if request.query_params.get("when") else CACHE_NOW}
    if request.query_params.get("download", "") not in ("", "0"):
        headers["Content-Disposition"] = attachment(file_name, kind)
    return Response(data, media_type=MEDIA_TYPES[kind], headers=headers)


async def emblem_svg(request: Request) -> Response:
    return await image(request, "svg")


async def emblem_png(request: Request) -> Response:
    return await image(request, "png")


def place_json(place: "places.Place") -> Dict[str, Any]:
    return {
        "id": place.id,
        "name": place.name,
        "region": place.region,
        "country": place.country,
        "latitude": place.latitude,
        "longitude": place.longitude,
        "timezone": place.timezone,
        "population": place.population,
        # the text that picks this town again in a search
        "label": place.label(),
    }


async def api_places(request: Request) -> Response:
    try:
        text = request.query_params.get("limit") or None
        limit = PLACES_LIMIT_DEFAULT if text is None else whole_number(text, "the limit", 1, PLACES_LIMIT_MAX, "limit")
        query = request.query_params.get("q", "").strip()
        found = await run_in_threadpool(places.search, query, limit) if query else []
    except StudioError as error:
        return error_response(422, str(error), error.field)
    return JSONResponse([place_json(p) for p in found])


async def api_resolve(request: Request) -> Response:
    answer = await through_pool(request, ("summary", emblem_request(request)))
    if isinstance(answer, Response):
        return answer
    return Response(answer[0], media_type="application/json", headers={"Cache-Control": "no-store"})
