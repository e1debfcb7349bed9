"""A started server over loopback under hostile clients: oversized and slow
requests, idle and surplus connections, foreign hosts, odd digits, a killed
front process, and last a killed main process."""
import http.client
import os
import re
import signal
import socket
import threading
import time

import httpx
import pytest

from glyphize_studio.web import fronts

from .web_server import Server, running

HEAD_TIMEOUT = 1.0
IDLE_TIMEOUT = 0.5
CONNECTIONS = 12  # per front process
QUERY = {"place": "Paris, FR", "when": "1990-05-17 14:30"}


@pytest.fixture(scope="module")
def server(tmp_path_factory):
    # Three workers: two front processes. Its own temporary folder: the
    # killed front leaves its workers' one behind.
    started = Server("--workers", "3", "--header-timeout", str(HEAD_TIMEOUT),
                     "--idle-timeout", str(IDLE_TIMEOUT), "--connections", str(CONNECTIONS),
                     temporary=tmp_path_factory.mktemp("limits"))
    started.wait_for_workers(3)
    yield started
    started.kill()


def connect(server):
    sock = socket.create_connection(("127.0.0.1", server.port), timeout=10)
    return sock


def read_to_end(sock):
    data = b""
    try:
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                return data
            data += chunk
    except ConnectionResetError:
        return data


def read_answer(sock):
    """One answer on a kept-alive connection: its head and its body."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        assert chunk, data
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = int(re.search(rb"\r\ncontent-length: (\d+)", head.lower()).group(1))
    while len(body) < length:
        body += sock.recv(65536)
    return data


def assert_headed(answer: bytes, status: int):
    head = answer.partition(b"\r\n\r\n")[0].lower()
    assert head.startswith(b"http/1.1 %d " % status), answer[:200]
    assert b"\r\ncontent-security-policy: default-src 'self'" in head
    assert b"\r\nx-content-type-options: nosniff" in head


def test_an_oversized_head_is_a_431_and_an_endless_one_holds_no_other_request(server):
    with connect(server) as sock:
        # Incomplete, so that nothing but its size can end it.
        sock.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: " + b"a" * 17_000)
        assert_headed(read_to_end(sock), 431)

    ended = threading.Event()

    def endless():
        with connect(server) as sock:
            try:
                sock.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: ")
                for _ in range(2048):  # up to 128 MiB
                    sock.sendall(b"a" * 65536)
            except OSError:
                pass
        ended.set()

    floods = [threading.Thread(target=endless, daemon=True) for _ in range(4)]
    for flood in floods:
        flood.start()
    time.sleep(0.1)
    started = time.monotonic()
    page = httpx.get(server.url, timeout=5)
    assert page.status_code == 200 and time.monotonic() - started < 1.0
    assert ended.wait(5), "the server went on reading an endless header"
    for flood in floods:
        flood.join(5)


@pytest.mark.parametrize("request_bytes, status", [
    (b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + b"".join(b"X-%d: 1\r\n" % n for n in range(100)) + b"\r\n", 431),
    (b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: " + b"a" * 17_000 + b"\r\n\r\n", 431),
    (b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nBad Header\r\n\r\n", 400),
    (b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 400),
])
def test_the_http_layers_own_refusals_carry_the_security_headers(server, request_bytes, status):
    with connect(server) as sock:
        sock.sendall(request_bytes)
        assert_headed(read_answer(sock), status)


def test_a_head_that_never_ends_is_closed_with_a_408(server):
    with connect(server) as sock:
        sock.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")
        started = time.monotonic()
        answer = read_to_end(sock)
        waited = time.monotonic() - started
    assert_headed(answer, 408)
    assert HEAD_TIMEOUT * 0.8 < waited < HEAD_TIMEOUT + 2


def test_an_idle_kept_alive_connection_is_closed(server):
    client = http.client.HTTPConnection("127.0.0.1", server.port, timeout=10)
    client.request("GET", "/static/style.css")
    assert client.getresponse().read()
    started = time.monotonic()
    assert client.sock.recv(1) == b""
    assert IDLE_TIMEOUT * 0.8 < time.monotonic() - started < IDLE_TIMEOUT + 2
    client.close()


def test_connections_past_the_bound_are_refused_with_a_503(server):
    socks = [connect(server) for _ in range(4 * CONNECTIONS)]
    try:
        # Kept alive: the served ones stay open while the others come.
        for sock in socks:
            sock.sendall(b"GET /static/style.css HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        answers = [read_answer(sock) for sock in socks]
    finally:
        for sock in socks:
            sock.close()
    refused = [a for a in answers if a.startswith(b"HTTP/1.1 503 ")]
    served = [a for a in answers if a.startswith(b"HTTP/1.1 200 ")]
    assert len(refused) + len(served) == len(answers), [a[:60] for a in answers]
    # Two fronts, each holding at most CONNECTIONS at once.
    assert 0 < len(served) <= 2 * CONNECTIONS and refused, (len(served), len(refused))
    for answer in refused:
        assert_headed(answer, 503)
        assert b"too many open connections" in answer
    assert httpx.get(server.url, timeout=5).status_code == 200


@pytest.mark.parametrize("host, status", [
    ("rebound.example", 400),
    ("rebound.example:{port}", 400),
    ("127.0.0.1.rebound.example", 400),
    ("", 400),
    ("localhost:{port}", 200),
    ("127.0.0.1:{port}", 200),
])
def test_only_the_servers_own_host_names_are_served(server, host, status):
    answer = httpx.get(server.url, headers={"Host": host.format(port=server.port)}, timeout=5)
    assert answer.status_code == status
    assert "default-src 'self'" in answer.headers["content-security-policy"]
    if status == 400:
        assert answer.json() == {"error": "this server does not serve that host name"}


@pytest.mark.parametrize("path, params, field", [
    ("/emblem.png", dict(QUERY, size="١٢"), "size"),
    ("/emblem.png", dict(QUERY, size="１２"), "size"),
    ("/emblem.png", dict(QUERY, size="12_0"), "size"),
    ("/emblem.png", dict(QUERY, size="4097"), "size"),
    ("/emblem.svg", {"lat": "١٢", "lon": "0", "when": "1990-05-17 14:30Z"}, "lat"),
    ("/emblem.svg", {"lat": "0", "lon": "1_0", "when": "1990-05-17 14:30Z"}, "lon"),
    ("/emblem.svg", {"lat": "0", "lon": "inf", "when": "1990-05-17 14:30Z"}, "lon"),
    ("/api/places", {"q": "Paris", "limit": "٥"}, "limit"),
])
def test_numbers_only_in_ascii_digits(server, path, params, field):
    answer = httpx.get(server.url.rstrip("/") + path, params=params, timeout=10)
    assert answer.status_code == 422
    assert answer.json()["field"] == field


@pytest.mark.parametrize("when, cache", [
    ("", "no-store"), ("  ", "no-store"), ("1990-05-17 14:30", "public, max-age=86400"),
])
def test_now_is_never_cached(server, when, cache):
    answer = httpx.get(server.url + "emblem.svg", params=dict(QUERY, when=when), timeout=10)
    assert answer.status_code == 200
    assert answer.headers["cache-control"] == cache


def test_a_killed_front_is_started_again_and_the_port_serves_meanwhile(server):
    fronts = server.fronts()
    assert len(fronts) == 2
    os.kill(fronts[0], signal.SIGKILL)
    time.sleep(0.2)
    for _ in range(10):
        assert httpx.get(server.url, timeout=5).status_code == 200
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and (len(server.fronts()) != 2 or fronts[0] in server.fronts()):
        time.sleep(0.1)
    assert len(server.fronts()) == 2 and fronts[0] not in server.fronts()
    server.wait_for_workers(3)
    for _ in range(10):
        assert httpx.get(server.url + "emblem.svg", params=QUERY, timeout=10).status_code == 200


def test_a_killed_main_process_takes_every_other_with_it_and_frees_the_port(server):
    everyone = server.descendants()
    assert len(everyone) >= 5  # two fronts, three workers
    os.kill(server.pid, signal.SIGKILL)
    server.process.communicate(timeout=10)
    deadline = time.monotonic() + 10
    while running(everyone) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert running(everyone) == []
    # What a new server on the port does first.
    fronts.bound_socket("127.0.0.1", server.port).close()
