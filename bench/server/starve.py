#!/usr/bin/env python3
"""Starvation load on a running brawl-server: counts clients that never got an answer.

wrk reports requests, never a connection that waited the whole run; this counts them. While CLIENTS keep-alive
clients each send requests one after another, IDLE connections sit silent and SLOW connections trickle a header
one byte a second (reopened when the server closes them). Per client: answers; overall: p99 of the answer time.

  starve.py http HOST PORT CLIENTS IDLE SLOW SECONDS [PATH]
  starve.py coin HOST PORT CLIENTS IDLE SECONDS PLAYER_ID

Prints one line: clients, starved clients, answers, answers/s, p99 ms, max ms.
"""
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
            lat.append(time.monotonic() - t0)
            counts[k] += 1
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
    else:
        slow, seconds = 0, float(sys.argv[6])
        message = f"{sys.argv[7]}:50:0".encode()
    stop = asyncio.Event()
    holders = [asyncio.create_task(hold_idle(host, port, stop)) for _ in range(idle)]
    holders += [asyncio.create_task(hold_slow(host, port, stop)) for _ in range(slow)]
    await asyncio.sleep(1.0)  # the crowd is in before the clients start
    lat, counts = [], [0] * clients
    if mode == "http":
        workers = [asyncio.create_task(http_client(host, port, path, stop, lat, counts, k)) for k in range(clients)]
    else:
        workers = [asyncio.create_task(coin_client(host, port, message, stop, lat, counts, k)) for k in range(clients)]
    await asyncio.sleep(seconds)
    stop.set()
    for t in workers + holders:
        t.cancel()
    await asyncio.gather(*workers, *holders, return_exceptions=True)
    lat.sort()
    p99 = lat[int(len(lat) * 0.99)] * 1000 if lat else float("nan")
    worst = lat[-1] * 1000 if lat else float("nan")
    starved = sum(1 for c in counts if c == 0)
    print(f"clients={clients} starved={starved} answers={len(lat)} per_s={len(lat) / seconds:.0f} "
          f"p99_ms={p99:.1f} max_ms={worst:.1f}")


if __name__ == "__main__":
    asyncio.run(main())
