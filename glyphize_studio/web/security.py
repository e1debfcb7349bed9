"""Headers and limits that every answer of the web app gets.

A plain ASGI middleware, so that it also covers the answers Starlette makes
itself (404) and those it refuses before routing (405, an overlong query).
"""
from __future__ import annotations

import json
from typing import Any, Awaitable, Callable, Dict, List, Tuple

Scope = Dict[str, Any]
Message = Dict[str, Any]
Receive = Callable[[], Awaitable[Message]]
Send = Callable[[Message], Awaitable[None]]
ASGIApp = Callable[[Scope, Receive, Send], Awaitable[None]]

# Everything the page needs comes from the application itself.
CONTENT_SECURITY_POLICY = (
    "default-src 'self'; img-src 'self'; style-src 'self'; script-src 'self'; "
    "connect-src 'self'; object-src 'none'; base-uri 'self'; form-action 'self'; "
    "frame-ancestors 'self'"
)
HEADERS: List[Tuple[bytes, bytes]] = [
    (b"content-security-policy", CONTENT_SECURITY_POLICY.encode()),
    (b"x-content-type-options", b"nosniff"),
    # The address carries people's names: keep it out of other sites' logs.
    (b"referrer-policy", b"no-referrer"),
]
ALLOWED_METHODS = ("GET", "HEAD")
MAX_QUERY_BYTES = 2048


def _json_error(status: int, message: str, extra: List[Tuple[bytes, bytes]]) -> Tuple[Message, Message]:
    body = json.dumps({"error": message}).encode()
    start = {
        "type": "http.response.start",
        "status": status,
        "headers": [
            (b"content-type", b"application/json"),
            (b"content-length", str(len(body)).encode()),
        ]
        + extra,
    }
    return start, {"type": "http.response.body", "body": body}


class SecurityHeaders:
    def __init__(self, app: ASGIApp) -> None:
        self.app = app

    async def __call__(self, scope: Scope, receive: Receive, send: Send) -> None:
        if scope["type"] != "http":
            await self.app(scope, receive, send)
            return

        async def send_with_headers(message: Message) -> None:
            if message["type"] == "http.response.start":
                headers = [
                    (name, value)
                    for name, value in message.get("headers", [])
                    if not (message["status"] >= 400 and name.lower() == b"cache-control")
                ]
                headers += HEADERS
                if message["status"] >= 400:
                    headers.append((b"cache-control", b"no-store"))
                message = dict(message, headers=headers)
            await send(message)

        refusal = self._refusal(scope)
        if refusal is not None:
            for message in refusal:
                await send_with_headers(message)
            return
        await self.app(scope, receive, send_with_headers)

    @staticmethod
    def _refusal(scope: Scope) -> "Tuple[Message, Message] | None":
        if scope["method"] not in ALLOWED_METHODS:
            return _json_error(
                405, "only GET and HEAD are served here", [(b"allow", b"GET, HEAD")]
            )
        if len(scope.get("query_string", b"")) > MAX_QUERY_BYTES:
            return _json_error(
                414, "the address is too long (at most %d bytes after ?)" % MAX_QUERY_BYTES, []
            )
        return None
