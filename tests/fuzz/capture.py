#!/usr/bin/env python3
"""Records the traffic of a real game against a real brawl-server and writes the fuzz targets' seed corpora.

    tests/fuzz/capture.py BUILD_DIR [OUT_DIR]      (OUT_DIR: tests/fuzz/corpus)

Starts brawl-server on a fresh SQLite database, puts a recording relay in front of each of its three services
(HTTP, coins, rooms), runs `brawl autoplay --tour` (every screen, a battle in each mode, the shop's rewards)
and `brawl autoplay --lobby` through the relays, and writes what went over the wire:
  form/      query strings and url-encoded request bodies
  json/      the game server's JSON answers
  house_ad/  the ad requests' ad units and answers
  coin/      the coin messages as the game sent them
  room/      each room connection's byte stream, both ways
  position/  the formation texts of the answers and of the preference store
  prefs/     the preference store's keys and values after the runs, and the credentials the answers carried
              (in prefs_fuzz.cpp's operation form)
Each file is named by the hash of its bytes, so a second capture adds only what is new.
"""
import asyncio
import hashlib
import json
import os
import re
import socket
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time
import urllib.parse


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Relay:
    """Forwards every connection on `port` to `target` and keeps both directions' bytes per connection."""

    def __init__(self, target):
        self.target = target
        self.port = free_port()
        self.connections = []  # [client bytes, server bytes]

    async def start(self):
        self.server = await asyncio.start_server(self.handle, "127.0.0.1", self.port)

    async def handle(self, reader, writer):
        record = [bytearray(), bytearray()]
        self.connections.append(record)
        try:
            up_reader, up_writer = await asyncio.open_connection("127.0.0.1", self.target)
        except OSError:
            writer.close()
            return

        async def pipe(src, dst, into):
            try:
                while data := await src.read(65536):
                    into.extend(data)
                    dst.write(data)
                    await dst.drain()
            except (ConnectionError, OSError):
                pass
            finally:
                try:
                    dst.write_eof()
                except (OSError, RuntimeError):
                    pass

        await asyncio.gather(pipe(reader, up_writer, record[0]), pipe(up_reader, writer, record[1]))
        writer.close()
        up_writer.close()


def http_messages(stream, requests):
    """Splits one direction of an HTTP/1.1 connection into (start line, headers, body)."""
    out, at = [], 0
    while at < len(stream):
        end = stream.find(b"\r\n\r\n", at)
        if end < 0:
            break
        head = stream[at:end].decode("latin-1").split("\r\n")
        headers = {}
        for line in head[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        at = end + 4
        body = b""
        if "content-length" in headers:
            n = int(headers["content-length"])
            body, at = stream[at:at + n], at + n
        elif headers.get("transfer-encoding", "").lower() == "chunked":
            while True:
                eol = stream.find(b"\r\n", at)
                n = int(stream[at:eol].split(b";")[0], 16)
                body += stream[eol + 2:eol + 2 + n]
                at = eol + 2 + n + 2
                if n == 0:
                    break
        elif not requests and not head[0].split(" ")[1].startswith(("1", "204", "304")):
            body, at = stream[at:], len(stream)
        out.append((head[0], headers, bytes(body)))
    return out


def room_frames(stream):
    frames, at = [], 0
    while at + 4 <= len(stream):
        n = struct.unpack(">I", stream[at:at + 4])[0]
        if at + 4 + n > len(stream):
            break
        frames.append(bytes(stream[at:at + 4 + n]))
        at += 4 + n
    return frames


def pref_ops(rows, secrets):
    """prefs_fuzz.cpp's operations: 1 key value (a text), 0 key int (an integer), 4 key value (a credential)."""
    out = bytearray()
    for key, ival, sval in rows:
        k = key.encode()[:255]
        if sval is not None:
            v = sval.encode() if isinstance(sval, str) else bytes(sval)
            out += bytes([1, len(k)]) + k + struct.pack(">H", len(v[:65535])) + v[:65535]
        elif ival is not None:
            out += bytes([0, len(k)]) + k + struct.pack(">i", max(-2**31, min(2**31 - 1, ival)))
    for key, value in secrets:
        k, v = key.encode()[:255], value.encode()[:65535]
        out += bytes([4, len(k)]) + k + struct.pack(">H", len(v)) + v
    return bytes(out)


def main():
    build = os.path.abspath(sys.argv[1])
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "corpus"))
    work = tempfile.mkdtemp(prefix="brawl-capture-")
    ports = {k: free_port() for k in ("http", "coin", "room")}
    server = subprocess.Popen(
        [os.path.join(build, "bin", "brawl-server"), "--database", "sqlite:" + os.path.join(work, "server.db"),
         "--http-port", str(ports["http"]), "--coin-port", str(ports["coin"]), "--room-port", str(ports["room"]),
         "--password-cost", "minimum", "--no-access-log"],
        stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "server.log"), "w"))
    deadline = time.time() + 30
    while True:
        try:
            socket.create_connection(("127.0.0.1", ports["http"]), timeout=1).close()
            break
        except OSError:
            if time.time() > deadline or server.poll() is not None:
                sys.exit("capture: brawl-server did not start (see %s/server.log)" % work)
            time.sleep(0.1)

    relays = {k: Relay(p) for k, p in ports.items()}
    loop = asyncio.new_event_loop()
    for r in relays.values():
        loop.run_until_complete(r.start())

    async def play(args, data_dir):
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        proc = await asyncio.create_subprocess_exec(
            os.path.join(build, "bin", "brawl"), *args, "--quiet",
            "--server", "http://127.0.0.1:%d" % relays["http"].port,
            "--coin-port", str(relays["coin"].port), "--room-port", str(relays["room"].port),
            "--data-dir", data_dir, stdout=asyncio.subprocess.DEVNULL, stderr=asyncio.subprocess.DEVNULL, env=env)
        return await proc.wait()

    data_dirs = [os.path.join(work, "tour"), os.path.join(work, "lobby"), os.path.join(work, "again")]
    runs = [(["autoplay", "--tour", "--timeout", "300"], data_dirs[0]),
            (["autoplay", "--lobby", "--seconds", "3", "--name", "Lobbyist"], data_dirs[1]),
            (["autoplay", "--name", "Returner"], data_dirs[2]),
            (["autoplay"], data_dirs[2])]  # a returning player: the stored account and session
    for args, d in runs:
        os.makedirs(d, exist_ok=True)
        rc = loop.run_until_complete(play(args, d))
        print("capture: brawl %s exited %d" % (" ".join(args), rc))
    loop.run_until_complete(asyncio.sleep(0.5))
    server.terminate()
    server.wait()

    corpus = {k: set() for k in ("form", "json", "house_ad", "coin", "room", "position", "prefs")}
    secrets = []
    for client, answers in relays["http"].connections:
        for (line, headers, body), (status, rheaders, rbody) in zip(http_messages(client, True),
                                                                    http_messages(answers, False)):
            target = line.split(" ")[1]
            path, _, query = target.partition("?")
            if query:
                corpus["form"].add(query.encode())
            if body and "urlencoded" in headers.get("content-type", ""):
                corpus["form"].add(body)
            if path.startswith("/ads/"):
                corpus["house_ad"].add(rbody)
                for unit in urllib.parse.parse_qs(query).get("ad_unit", []):
                    corpus["house_ad"].add(unit.encode())
            elif rbody:
                corpus["json"].add(rbody)
            cookie = rheaders.get("set-cookie", "")
            if cookie.startswith("brawl_session="):
                secrets.append(("brawl_session", "http://127.0.0.1:3000 " + cookie.split(";")[0].split("=", 1)[1]))
            for text in (body.decode("latin-1"), rbody.decode("latin-1")):
                for found in re.findall(r'-?[0-9.]+(?::|%3A)-?[0-9.]+', text):
                    corpus["position"].add(found.replace("%3A", ":").encode())
            try:
                answer = json.loads(rbody)
                if isinstance(answer, dict) and isinstance(answer.get("password"), str):
                    secrets.append(("player_password", answer["password"]))
            except ValueError:
                pass
    for client, _ in relays["coin"].connections:
        if client:
            corpus["coin"].add(bytes(client))
    for client, answers in relays["room"].connections:
        for stream in (client, answers):
            if stream:
                corpus["room"].add(bytes(stream[:16384]))
                for frame in room_frames(stream):
                    corpus["room"].add(frame)
    for d in data_dirs:
        for name in os.listdir(d):
            if not name.endswith(".db") and "pref" not in name:
                continue
            try:
                db = sqlite3.connect("file:%s?mode=ro" % os.path.join(d, name), uri=True)
                rows = db.execute("SELECT key, ival, sval FROM prefs").fetchall()
                db.close()
            except sqlite3.Error:
                continue
            corpus["prefs"].add(pref_ops(rows, secrets))
            for key, _, sval in rows:
                if isinstance(sval, str) and ":" in sval:
                    corpus["position"].add(sval.encode())
    for key in corpus:
        folder = os.path.join(out_dir, key)
        os.makedirs(folder, exist_ok=True)
        added = 0
        for data in corpus[key]:
            name = os.path.join(folder, hashlib.sha1(data).hexdigest()[:16])
            if not os.path.exists(name):
                with open(name, "wb") as f:
                    f.write(data)
                added += 1
        print("capture: %-9s %3d inputs, %3d new" % (key, len(corpus[key]), added))
    subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
