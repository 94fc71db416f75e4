#!/usr/bin/env python3
"""Starvation load on a running brawl-server: counts clients that never got an answer.

wrk reports requests, never a connection that waited the whole run; this counts them. While CLIENTS keep-alive
clients each send requests one after another, IDLE connections sit silent and SLOW connections trickle a header
one byte a second (reopened when the server closes them). Per client: answers; overall: p99 of the answer time.

  starve.py http HOST PORT CLIENTS IDLE SLOW SECONDS [PATH]
  starve.py coin HOST PORT CLIENTS IDLE SECONDS PLAYER_ID
  starve.py room HOST PORT CLIENTS STALLED SECONDS

STARVE_HELD=N (http) adds N connections that outstay their answer: each sends a request with
Connection: close, reads the answer and then sends a byte every 0.4 s (reopened when the server closes
it). In room mode, STALLED members join four rooms and never read while a quarter of them send
states, and each of CLIENTS connects, joins and pings; a client answered no pong is starved.
STARVE_PID=pid adds the server's resident memory at the end (rss_mb).

Prints one line: clients, starved clients, answers, answers/s, p99 ms, max ms.
"""
import os
import struct
import asyncio
import sys
import time


async def hold_idle(host, port, stop):
    while not stop.is_set():
        try:
            r, w = await asyncio.open_connection(host, port)
        except OSError:
            await asyncio.sleep(0.5)
            continue
        await r.read()  # until the server closes it, then hold a new one
        w.close()


async def hold_slow(host, port, stop):
    while not stop.is_set():
        try:
            r, w = await asyncio.open_connection(host, port)
            for ch in b"GET /players/getcharacters HTTP/1.1\r\nHost: x\r\nX-Slow: " + b"a" * 100000:
                if stop.is_set():
                    break
                w.write(bytes([ch]))
                await w.drain()
                await asyncio.sleep(1.0)
        except OSError:
            await asyncio.sleep(0.5)


async def hold_after_close(host, port, stop):
    req = f"GET /players/getcharacters HTTP/1.1\r\nHost: {host}\r\nConnection: close\r\n\r\n".encode()
    while not stop.is_set():
        try:
            r, w = await asyncio.open_connection(host, port)
            w.write(req)
            await w.drain()
            await r.readuntil(b"\r\n\r\n")
            while not stop.is_set():
                w.write(b"x")
                await w.drain()
                await asyncio.sleep(0.4)
        except (OSError, asyncio.IncompleteReadError, asyncio.LimitOverrunError):
            await asyncio.sleep(0.05)


def frame(kind, *fields):
    body = bytes([kind])
    for f in fields:
        if isinstance(f, str):
            b = f.encode()
            body += struct.pack(">H", len(b)) + b
        else:
            body += struct.pack(">I", len(f)) + f
    return struct.pack(">I", len(body)) + body


HELLO = frame(1, "bench", "starve")
JOIN = frame(2, "starve")
PING = frame(6)


async def read_frame(r):
    (n,) = struct.unpack(">I", await r.readexactly(4))
    return await r.readexactly(n)


async def room_stalled(host, port, stop, sender, room):
    # A sender posts a 1,000-byte state 20 times a second (the rate and size a member may use); nobody reads.
    while not stop.is_set():
        try:
            r, w = await asyncio.open_connection(host, port)
            w.transport.set_write_buffer_limits(1 << 20)
            w.write(HELLO + frame(2, room))
            await w.drain()
            state = frame(5, b"s" * 1000)
            while not stop.is_set():
                if sender:
                    w.write(state)
                    await w.drain()
                await asyncio.sleep(0.05 if sender else 1.0)
                if r.at_eof():
                    break
        except (OSError, asyncio.IncompleteReadError):
            await asyncio.sleep(0.5)


async def room_client(host, port, stop, lat, counts, k):
    while not stop.is_set():
        try:
            r, w = await asyncio.open_connection(host, port)
            w.write(HELLO + JOIN)
            await w.drain()
            while not stop.is_set():
                t0 = time.monotonic()
                w.write(PING)
                await w.drain()
                while (await read_frame(r))[0] != 0x88:
                    pass
                lat.append(time.monotonic() - t0)
                counts[k] += 1
                await asyncio.sleep(0.1)
        except (OSError, asyncio.IncompleteReadError):
            await asyncio.sleep(0.05)


def rss_mb():
    pid = os.environ.get("STARVE_PID")
    if not pid:
        return ""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return f" rss_mb={int(line.split()[1]) / 1024:.0f}"
    except OSError:
        pass
    return ""


async def http_client(host, port, path, stop, lat, counts, k):
    req = f"GET {path} HTTP/1.1\r\nHost: {host}\r\n\r\n".encode()
    r = w = None
    while not stop.is_set():
        try:
            if w is None:
                r, w = await asyncio.open_connection(host, port)
            t0 = time.monotonic()
            w.write(req)
            await w.drain()
            head = await r.readuntil(b"\r\n\r\n")
            length = 0
            for line in head.split(b"\r\n"):
                if line.lower().startswith(b"content-length:"):
                    length = int(line.split(b":")[1])
            await r.readexactly(length)
            if head.startswith(b"HTTP/1.1 200"):  # a refusal (503 at a cap) is no answer
                lat.append(time.monotonic() - t0)
                counts[k] += 1
            else:
                await asyncio.sleep(0.05)
            if b"connection: close" in head.lower():
                w.close()
                w = None
        except (OSError, asyncio.IncompleteReadError, asyncio.LimitOverrunError):
            if w is not None:
                w.close()
            w = None
            await asyncio.sleep(0.05)


async def coin_client(host, port, message, stop, lat, counts, k):
    while not stop.is_set():
        try:
            t0 = time.monotonic()
            r, w = await asyncio.open_connection(host, port)
            w.write(message)
            await w.drain()
            w.write_eof()
            line = await r.readline()
            w.close()
            if line and not line.startswith(b"REFUSED busy"):  # a busy refusal is no answer
                lat.append(time.monotonic() - t0)
                counts[k] += 1
        except OSError:
            await asyncio.sleep(0.05)


async def main():
    mode, host, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    clients, idle = int(sys.argv[4]), int(sys.argv[5])
    if mode == "http":
        slow, seconds = int(sys.argv[6]), float(sys.argv[7])
        path = sys.argv[8] if len(sys.argv) > 8 else "/players/getcharacters"
    elif mode == "room":
        slow, seconds = 0, float(sys.argv[6])
    else:
        slow, seconds = 0, float(sys.argv[6])
        message = f"{sys.argv[7]}:50:0".encode()
    stop = asyncio.Event()
    if mode == "room":
        holders = [asyncio.create_task(room_stalled(host, port, stop, k % 4 < 1, f"stalled{k % 4}"))
                   for k in range(idle)]
    else:
        holders = [asyncio.create_task(hold_idle(host, port, stop)) for _ in range(idle)]
    holders += [asyncio.create_task(hold_slow(host, port, stop)) for _ in range(slow)]
    if mode == "http":
        held = int(os.environ.get("STARVE_HELD", "0"))
        holders += [asyncio.create_task(hold_after_close(host, port, stop)) for _ in range(held)]
    await asyncio.sleep(1.0)  # the crowd is in before the clients start
    lat, counts = [], [0] * clients
    if mode == "http":
        workers = [asyncio.create_task(http_client(host, port, path, stop, lat, counts, k)) for k in range(clients)]
    elif mode == "room":
        workers = [asyncio.create_task(room_client(host, port, stop, lat, counts, k)) for k in range(clients)]
    else:
        workers = [asyncio.create_task(coin_client(host, port, message, stop, lat, counts, k)) for k in range(clients)]
    await asyncio.sleep(seconds)
    memory = rss_mb()
    stop.set()
    for t in workers + holders:
        t.cancel()
    await asyncio.gather(*workers, *holders, return_exceptions=True)
    lat.sort()
    p99 = lat[int(len(lat) * 0.99)] * 1000 if lat else float("nan")
    worst = lat[-1] * 1000 if lat else float("nan")
    starved = sum(1 for c in counts if c == 0)
    print(f"clients={clients} starved={starved} answers={len(lat)} per_s={len(lat) / seconds:.0f} "
          f"p99_ms={p99:.1f} max_ms={worst:.1f}{memory}")


if __name__ == "__main__":
    asyncio.run(main())
