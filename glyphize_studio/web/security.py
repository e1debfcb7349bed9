"""Headers and limits that every answer of the web app gets.

A plain ASGI middleware, so that it also covers the answers Starlette makes
itself (404) and those it refuses before routing (405, an overlong query, a
foreign Host). The HTTP layer's own answers (a malformed or oversized
request, too many connections) are written by `answer_bytes`, with the same
headers.
"""
from __future__ import annotations

import http
import json
from typing import Any, Awaitable, Callable, FrozenSet, Iterable, List, MutableMapping, Optional, Tuple

Scope = MutableMapping[str, Any]
Message = MutableMapping[str, Any]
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
MAX_HEADER_FIELDS = 100
# A request's line and headers. The HTTP layer refuses a longer one that is
# still arriving; one that came whole in one read is refused here.
MAX_HEAD_BYTES = 16 * 1024
HEAD_TOO_LONG = "the request's headers are too long (at most %d bytes)" % MAX_HEAD_BYTES
LOOPBACK_NAMES = frozenset({"localhost", "127.0.0.1", "::1"})
WILDCARD_ADDRESSES = frozenset({"", "0.0.0.0", "::"})


def json_error(status: int, message: str, extra: List[Tuple[bytes, bytes]]) -> Tuple[Message, Message]:
    """The ASGI messages of an error answer: its start, with `extra` headers, and its body."""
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


def answer_bytes(status: int, message: str) -> bytes:
    """A whole HTTP/1.1 answer that closes the connection, for the HTTP layer."""
    start, body = json_error(status, message, [(b"connection", b"close"), (b"cache-control", b"no-store")] + HEADERS)
    lines = [b"HTTP/1.1 %d %s" % (status, http.HTTPStatus(status).phrase.encode())]
    lines += [name + b": " + value for name, value in start["headers"]]
    return b"\r\n".join(lines) + b"\r\n\r\n" + body["body"]


def allowed_hosts(bound: str, names: Iterable[str] = ()) -> FrozenSet[str]:
    """The Host names served: the bound address (with the loopback names for
    a loopback or wildcard address) and the names given."""
    bound = host_name(bound)
    hosts = {bound} | {host_name(name) for name in names}
    if bound in LOOPBACK_NAMES or bound in WILDCARD_ADDRESSES or bound.startswith("127."):
        hosts |= LOOPBACK_NAMES
    return frozenset(hosts - WILDCARD_ADDRESSES)


def host_name(value: str) -> str:
    """The name in a Host header, without its port ("[::1]:8000" -> "::1")."""
    value = value.strip().lower()
    if value.startswith("["):
        return value[1:].partition("]")[0]
    return value.rpartition(":")[0] if value.count(":") == 1 else value


class SecurityHeaders:
    """`hosts`: the Host names served (a page elsewhere that points its own
    name at this address, DNS rebinding, is refused); None serves any."""

    def __init__(self, app: ASGIApp, hosts: Optional[FrozenSet[str]] = None) -> None:
        self.app = app
        self.hosts = hosts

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

    def _refusal(self, scope: Scope) -> "Tuple[Message, Message] | None":
        headers = scope.get("headers", [])
        if len(headers) > MAX_HEADER_FIELDS:
            return json_error(431, "too many header fields (at most %d)" % MAX_HEADER_FIELDS, [])
        head = len(scope.get("raw_path", b"")) + len(scope.get("query_string", b""))
        if head + sum(len(name) + len(value) + 4 for name, value in headers) > MAX_HEAD_BYTES:
            return json_error(431, HEAD_TOO_LONG, [])
        if self.hosts is not None:
            host = next((value for name, value in headers if name == b"host"), b"")
            if host_name(host.decode("latin-1")) not in self.hosts:
                return json_error(400, "this server does not serve that host name", [])
        if scope["method"] not in ALLOWED_METHODS:
            return json_error(
                405, "only GET and HEAD are served here", [(b"allow", b"GET, HEAD")]
            )
        if len(scope.get("query_string", b"")) > MAX_QUERY_BYTES:
            return json_error(
                414, "the address is too long (at most %d bytes after ?)" % MAX_QUERY_BYTES, []
            )
        return None
