"""Stopping without cutting answers off: requests in flight when the server
stops get a grace period, and those still running after it are ended with a
503 (with the security headers, from the middleware outside this one)
instead of being cancelled by the HTTP layer, which answers a plain 500 and
logs each one.
"""
from __future__ import annotations

import asyncio
from typing import Optional, Set

from .security import ASGIApp, Message, Receive, Scope, Send, json_error

STOPPING = "the server is stopping; please try again in a moment"


class Draining:
    def __init__(self, app: ASGIApp) -> None:
        self.app = app
        self.running: Set["asyncio.Task[None]"] = set()
        self.ended: Set["asyncio.Task[None]"] = set()
        self.stopping: Optional[asyncio.TimerHandle] = None

    def stop(self, grace: float) -> None:
        """Ends the requests still running `grace` seconds from now."""
        if self.stopping is None:
            self.stopping = asyncio.get_running_loop().call_later(grace, self._end_the_rest)

    def _end_the_rest(self) -> None:
        for task in list(self.running):
            self.ended.add(task)
            task.cancel()

    async def __call__(self, scope: Scope, receive: Receive, send: Send) -> None:
        if scope["type"] != "http":
            await self.app(scope, receive, send)
            return
        started = False

        async def send_noting_start(message: Message) -> None:
            nonlocal started
            started = started or message["type"] == "http.response.start"
            await send(message)

        task = asyncio.ensure_future(self.app(scope, receive, send_noting_start))
        self.running.add(task)
        try:
            await asyncio.wait({task})
        except asyncio.CancelledError:
            task.cancel()
            raise
        finally:
            self.running.discard(task)
        if task in self.ended:
            self.ended.discard(task)
            if not task.cancelled():
                task.exception()  # seen, so asyncio does not log it
            if not started:
                for message in json_error(503, STOPPING, [(b"retry-after", b"1"), (b"connection", b"close")]):
                    await send(message)
            return
        task.result()
