"""The HTTP layer: uvicorn's h11 protocol, with bounds on what one client holds.

h11 buffers at most `MAX_HEAD_BYTES` of a request line and headers that are
still arriving and searches them in time linear in their size; past it the
request is answered 431. On top of uvicorn's idle timeout for kept-alive connections, this adds
a timeout for a request's head (from the connection or the end of the last
answer to the last header line) and a bound on open connections, and gives
the layer's own answers the app's security headers.
"""
from __future__ import annotations

import asyncio
from typing import Any, Optional, Type

import h11
from uvicorn.protocols.http.h11_impl import H11Protocol

from .security import HEAD_TOO_LONG, MAX_HEAD_BYTES, answer_bytes


class BoundedH11Protocol(H11Protocol):
    # Seconds for a request's head, open connections: set by `bounded`.
    head_timeout = 10.0
    max_connections = 1000

    def __init__(self, *args: Any, **kwargs: Any) -> None:
        super().__init__(*args, **kwargs)
        self.head_timer: Optional[asyncio.TimerHandle] = None
        self.refused = False

    def connection_made(self, transport: asyncio.Transport) -> None:  # type: ignore[override]
        super().connection_made(transport)
        # Past the bound, the request is read (so that closing does not reset
        # the connection before the client reads the answer) and refused.
        self.refused = len(self.connections) > self.max_connections
        self._wait_for_head()

    def _wait_for_head(self) -> None:
        if self.head_timer is None:
            self.head_timer = self.loop.call_later(self.head_timeout, self._head_too_slow)

    def _head_read(self) -> None:
        if self.head_timer is not None:
            self.head_timer.cancel()
            self.head_timer = None

    def _head_too_slow(self) -> None:
        self.head_timer = None
        if not self.transport.is_closing():
            self.transport.write(answer_bytes(408, "the request took too long to arrive"))
            self.transport.close()

    def data_received(self, data: bytes) -> None:
        if self.refused:
            self._refuse(data)
            return
        super().data_received(data)
        # h11 leaves IDLE once a request's head is complete.
        if self.conn.their_state is h11.IDLE and not self.transport.is_closing():
            self._wait_for_head()
        else:
            self._head_read()

    def _refuse(self, data: bytes) -> None:
        self.conn.receive_data(data)
        try:
            event = self.conn.next_event()
        except h11.RemoteProtocolError:
            self.send_400_response("")
            return
        if isinstance(event, h11.Request):
            self._head_read()
            self.transport.write(answer_bytes(503, "too many open connections; please try again in a moment"))
            self.transport.close()

    def connection_lost(self, exc: Optional[Exception]) -> None:
        self._head_read()
        super().connection_lost(exc)

    def send_400_response(self, msg: str) -> None:
        head_bytes = len(self.conn.trailing_data[0])
        if head_bytes > MAX_HEAD_BYTES:
            answer = answer_bytes(431, HEAD_TOO_LONG)
        else:
            answer = answer_bytes(400, "this is not an HTTP request the server can read")
        self.transport.write(answer)
        self.transport.close()


def bounded(head_timeout: float, connections: int) -> Type[BoundedH11Protocol]:
    """The protocol class for uvicorn to make each connection with, with these bounds."""
    return type("BoundedH11Protocol", (BoundedH11Protocol,),
                {"head_timeout": head_timeout, "max_connections": connections})
