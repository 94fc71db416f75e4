#!/usr/bin/env python3
"""Makes the game's pictures and sounds into assets/ (pure Python: zlib for PNG, wave for WAV).

Portraits are drawn from the same looks the 3D fighters have (colours, headgear, weapon); sounds are
synthesised. Run from anywhere: python3 tools/make_assets.py [OUTPUT_DIR]
"""
import math
import os
import random
import shutil
import struct
import sys
import wave
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "assets")


# ---------------------------------------------------------------- pictures
class Canvas:
    def __init__(self, w, h, bg=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = [list(bg) for _ in range(w * h)]

    def blend(self, x, y, c, a):
        if a <= 0 or not (0 <= x < self.w and 0 <= y < self.h):
            return
        p = self.px[y * self.w + x]
        a = a * c[3] / 255.0
        out_a = a + p[3] / 255.0 * (1 - a)
        if out_a <= 0:
            return
        for i in range(3):
            p[i] = (c[i] * a + p[i] * (p[3] / 255.0) * (1 - a)) / out_a
        p[3] = out_a * 255

    def shape(self, sdf, c, box=None):
        """Paints where the signed distance (pixels) is below 0, with a one-pixel soft edge."""
        x0, y0, x1, y1 = box or (0, 0, self.w, self.h)
        for y in range(max(0, int(y0) - 1), min(self.h, int(y1) + 2)):
            for x in range(max(0, int(x0) - 1), min(self.w, int(x1) + 2)):
                d = sdf(x + 0.5, y + 0.5)
                if d < 0.5:
                    self.blend(x, y, c, min(1.0, 0.5 - d))

    def circle(self, cx, cy, r, c):
        self.shape(lambda x, y: math.hypot(x - cx, y - cy) - r, c, (cx - r, cy - r, cx + r, cy + r))

    def ellipse(self, cx, cy, rx, ry, c):
        self.shape(lambda x, y: (math.hypot((x - cx) / rx, (y - cy) / ry) - 1) * min(rx, ry), c,
                   (cx - rx, cy - ry, cx + rx, cy + ry))

    def rrect(self, x0, y0, x1, y1, r, c):
        cx, cy, hx, hy = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2, (y1 - y0) / 2

        def sdf(x, y):
            qx, qy = abs(x - cx) - hx + r, abs(y - cy) - hy + r
            return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r
        self.shape(sdf, c, (x0, y0, x1, y1))

    def poly(self, pts, c):
        xs, ys = [p[0] for p in pts], [p[1] for p in pts]

        def sdf(x, y):
            d, inside = 1e9, False
            n = len(pts)
            for i in range(n):
                ax, ay = pts[i]
                bx, by = pts[(i + 1) % n]
                ex, ey = bx - ax, by - ay
                t = max(0, min(1, ((x - ax) * ex + (y - ay) * ey) / (ex * ex + ey * ey)))
                d = min(d, math.hypot(x - ax - ex * t, y - ay - ey * t))
                if (ay > y) != (by > y) and x < ax + (y - ay) * ex / (ey or 1e-9):
                    inside = not inside
            return -d if inside else d
        self.shape(sdf, c, (min(xs), min(ys), max(xs), max(ys)))

    def line(self, ax, ay, bx, by, width, c):
        def sdf(x, y):
            ex, ey = bx - ax, by - ay
            t = max(0, min(1, ((x - ax) * ex + (y - ay) * ey) / (ex * ex + ey * ey)))
            return math.hypot(x - ax - ex * t, y - ay - ey * t) - width / 2
        self.shape(sdf, c, (min(ax, bx) - width, min(ay, by) - width, max(ax, bx) + width, max(ay, by) + width))

    def save(self, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        raw = bytearray()
        for y in range(self.h):
            raw.append(0)
            for p in self.px[y * self.w:(y + 1) * self.w]:
                raw.extend(int(max(0, min(255, round(v)))) for v in p)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xffffffff)
        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
        with open(path, "wb") as f:
            f.write(png)


def rgb(r, g, b, a=1.0):
    return (r * 255, g * 255, b * 255, a * 255)


SKIN_LIGHT, SKIN_DARK = rgb(0.96, 0.8, 0.64), rgb(0.62, 0.42, 0.28)
# card: (skin, gear colour, weapon, hat, build) -- the same looks the 3D fighters wear
CARDS = {
    0: (SKIN_LIGHT, rgb(1.0, 0.84, 0.0), "sword", "crown", 1.05),
    1: (SKIN_LIGHT, rgb(0.95, 0.8, 0.15), "sword", "helmet", 1.0),
    2: (SKIN_DARK, rgb(0.15, 0.75, 0.35), "spear", "hood", 0.85),
    3: (SKIN_LIGHT, rgb(0.45, 0.3, 0.2), "hammer", "bandana", 1.35),
    4: (SKIN_LIGHT, rgb(0.85, 0.3, 0.85), "daggers", "bandana", 0.85),
    5: (SKIN_DARK, rgb(0.55, 0.58, 0.62), "axe", "helmet", 1.2),
    6: (SKIN_DARK, rgb(0.35, 0.2, 0.65), "staff", "tallhat", 0.9),
}
SHIRT = rgb(0.16, 0.42, 0.95)


def portrait(card, size=160):
    skin, gear, weapon, hat, build = CARDS[card]
    c = Canvas(size, size)
    s = size / 160.0
    bg_top = tuple(min(255, v * 0.55 + 60) for v in gear[:3]) + (255,)
    c.rrect(0, 0, size, size, 18 * s, bg_top)
    c.rrect(6 * s, 6 * s, size - 6 * s, size - 6 * s, 14 * s, rgb(0.1, 0.12, 0.18, 0.35))
    steel, wood = rgb(0.82, 0.84, 0.9), rgb(0.5, 0.32, 0.16)
    # weapon behind the shoulder
    if weapon == "sword":
        c.line(120 * s, 150 * s, 140 * s, 40 * s, 10 * s, steel)
        c.line(108 * s, 128 * s, 134 * s, 134 * s, 8 * s, gear)
    elif weapon == "spear":
        c.line(125 * s, 158 * s, 138 * s, 30 * s, 7 * s, wood)
        c.poly([(131 * s, 40 * s), (146 * s, 36 * s), (141 * s, 12 * s)], steel)
    elif weapon == "hammer":
        c.line(125 * s, 158 * s, 132 * s, 60 * s, 9 * s, wood)
        c.rrect(108 * s, 34 * s, 156 * s, 66 * s, 4 * s, rgb(0.4, 0.4, 0.45))
    elif weapon == "daggers":
        for x in (22, 138):
            c.line(x * s, 150 * s, x * s + (8 if x > 80 else -8) * s, 96 * s, 7 * s, steel)
    elif weapon == "axe":
        c.line(125 * s, 158 * s, 133 * s, 48 * s, 8 * s, wood)
        c.poly([(130 * s, 50 * s), (156 * s, 38 * s), (156 * s, 82 * s), (130 * s, 72 * s)], steel)
    elif weapon == "staff":
        c.line(128 * s, 158 * s, 134 * s, 40 * s, 7 * s, wood)
        c.circle(134 * s, 36 * s, 11 * s, rgb(0.4, 0.95, 1.0))
    # body (shirt in the attackers' colour), neck, head
    bw = 46 * build * s
    c.rrect(80 * s - bw, 112 * s, 80 * s + bw, 176 * s, 26 * s, SHIRT)
    c.rrect(72 * s, 98 * s, 88 * s, 118 * s, 5 * s, skin)
    c.circle(80 * s, 74 * s, 32 * s, skin)
    for x in (68, 92):
        c.circle(x * s, 76 * s, 4.2 * s, rgb(0.05, 0.05, 0.08))
    c.line(70 * s, 92 * s, 90 * s, 92 * s, 3 * s, rgb(0.45, 0.2, 0.15))
    # headgear
    if hat == "helmet":
        c.shape(lambda x, y: max(math.hypot(x - 80 * s, y - 68 * s) - 36 * s, y - 62 * s), gear)
        c.rrect(42 * s, 58 * s, 118 * s, 66 * s, 3 * s, gear)
    elif hat == "hood":
        c.shape(lambda x, y: max(math.hypot(x - 80 * s, y - 70 * s) - 40 * s,
                                 -(math.hypot(x - 80 * s, y - 80 * s) - 29 * s)), gear)
    elif hat == "bandana":
        c.rrect(46 * s, 50 * s, 114 * s, 62 * s, 5 * s, gear)
        c.poly([(110 * s, 54 * s), (130 * s, 46 * s), (128 * s, 64 * s)], gear)
    elif hat == "tallhat":
        c.rrect(34 * s, 46 * s, 126 * s, 54 * s, 4 * s, gear)
        c.rrect(56 * s, 10 * s, 104 * s, 50 * s, 6 * s, gear)
    elif hat == "crown":
        c.poly([(52 * s, 50 * s), (52 * s, 22 * s), (66 * s, 36 * s), (80 * s, 16 * s), (94 * s, 36 * s),
                (108 * s, 22 * s), (108 * s, 50 * s)], gear)
        c.circle(80 * s, 40 * s, 5 * s, rgb(0.85, 0.1, 0.2))
    if card == 0:  # cape collar of the player's own fighter
        c.poly([(80 * s - bw, 120 * s), (80 * s - bw - 14 * s, 160 * s), (80 * s - bw + 10 * s, 140 * s)], rgb(0.75, 0.1, 0.15))
        c.poly([(80 * s + bw, 120 * s), (80 * s + bw + 14 * s, 160 * s), (80 * s + bw - 10 * s, 140 * s)], rgb(0.75, 0.1, 0.15))
    return c


def medal(size=128):
    c = Canvas(size, size)
    s = size / 128.0
    c.poly([(40 * s, 0), (60 * s, 0), (76 * s, 60 * s), (56 * s, 60 * s)], rgb(0.85, 0.15, 0.2))
    c.poly([(88 * s, 0), (68 * s, 0), (52 * s, 60 * s), (72 * s, 60 * s)], rgb(0.15, 0.35, 0.85))
    c.circle(64 * s, 84 * s, 40 * s, rgb(0.75, 0.55, 0.05))
    c.circle(64 * s, 84 * s, 33 * s, rgb(1.0, 0.82, 0.2))
    star = []
    for i in range(10):
        r = (22 if i % 2 == 0 else 9) * s
        a = -math.pi / 2 + i * math.pi / 5
        star.append((64 * s + r * math.cos(a), 84 * s + r * math.sin(a)))
    c.poly(star, rgb(0.95, 0.65, 0.05))
    return c


def skull(size=128):
    c = Canvas(size, size)
    s = size / 128.0
    c.poly([(64 * s, 4 * s), (124 * s, 118 * s), (4 * s, 118 * s)], rgb(0.95, 0.75, 0.1))
    c.poly([(64 * s, 18 * s), (111 * s, 110 * s), (17 * s, 110 * s)], rgb(0.12, 0.1, 0.1))
    c.circle(64 * s, 66 * s, 22 * s, rgb(0.96, 0.95, 0.9))
    c.rrect(52 * s, 78 * s, 76 * s, 98 * s, 4 * s, rgb(0.96, 0.95, 0.9))
    for x in (55, 73):
        c.circle(x * s, 66 * s, 6 * s, rgb(0.12, 0.1, 0.1))
    for x in (58, 64, 70):
        c.line(x * s, 88 * s, x * s, 98 * s, 2 * s, rgb(0.12, 0.1, 0.1))
    return c


def coin(size=96):
    c = Canvas(size, size)
    s = size / 96.0
    c.circle(48 * s, 48 * s, 44 * s, rgb(0.8, 0.55, 0.05))
    c.circle(48 * s, 48 * s, 36 * s, rgb(1.0, 0.8, 0.2))
    c.rrect(42 * s, 24 * s, 54 * s, 72 * s, 4 * s, rgb(0.85, 0.6, 0.05))
    return c


def bar(w=128, h=16):
    c = Canvas(w, h)
    c.rrect(0, 0, w, h, h / 2, rgb(1, 1, 1))
    c.rrect(2, 2, w - 2, h / 2, h / 4, rgb(1, 1, 1, 0.0))
    return c


def panel(size=96):
    c = Canvas(size, size)
    c.rrect(0, 0, size, size, 16, rgb(1, 1, 1))
    return c


def button(w=192, h=64):
    c = Canvas(w, h)
    c.rrect(0, 0, w, h, 16, rgb(0.8, 0.8, 0.8))
    c.rrect(0, 0, w, h - 5, 16, rgb(1, 1, 1))
    return c


def field(w=256, h=316):
    """The formation screen's drawing of the player's end of the pitch, tinted green by the screen: mown
    stripes of two shades and chalk lines (the lightest parts, so they show through the tint)."""
    c = Canvas(w, h, (200, 200, 200, 255))
    stripes = 8
    for i in range(stripes):
        y0, y1 = h * i / stripes, h * (i + 1) / stripes
        shade = 0.78 if i % 2 == 0 else 0.68
        c.rrect(0, y0, w, y1, 0, rgb(shade, shade, shade))
    chalk = rgb(1, 1, 1)
    m = 8  # outline inset
    c.rrect(m, m, w - m, m + 3, 0, chalk)          # the far line, where the defenders wait beyond
    c.rrect(m, h - m - 3, w - m, h - m, 0, chalk)  # the player's goal line
    c.rrect(m, m, m + 3, h - m, 0, chalk)
    c.rrect(w - m - 3, m, w - m, h - m, 0, chalk)
    # the half of the centre circle that lies on this end, and the penalty box at the player's end
    cx, r = w / 2, w * 0.2
    c.shape(lambda x, y: abs(math.hypot(x - cx, y - m) - r) - 1.5, chalk, (cx - r - 2, m, cx + r + 2, m + r + 2))
    bw, bh = w * 0.55, h * 0.16
    c.rrect(cx - bw / 2, h - m - bh, cx - bw / 2 + 3, h - m, 0, chalk)
    c.rrect(cx + bw / 2 - 3, h - m - bh, cx + bw / 2, h - m, 0, chalk)
    c.rrect(cx - bw / 2, h - m - bh, cx + bw / 2, h - m - bh + 3, 0, chalk)
    c.circle(cx, h - m - bh * 0.65, 3, chalk)
    return c


# ---------------------------------------------------------------- sounds
RATE = 22050


def write_wav(path, samples):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    peak = max(1e-6, max(abs(v) for v in samples))
    k = 0.85 / peak if peak > 0.85 else 1.0
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(max(-1, min(1, v * k)) * 32767)) for v in samples))


def env(t, length, attack=0.005, release=None):
    release = release if release is not None else length * 0.6
    if t < attack:
        return t / attack
    return max(0.0, min(1.0, (length - t) / release))


def tone(freqs, length, shape="sine", vol=0.5, attack=0.01, release=None, vibrato=0.0):
    out = []
    n = int(length * RATE)
    phase = 0.0
    for i in range(n):
        t = i / RATE
        f = freqs(t) if callable(freqs) else freqs
        f *= 1 + vibrato * math.sin(2 * math.pi * 5.5 * t)
        phase += 2 * math.pi * f / RATE
        if shape == "sine":
            v = math.sin(phase)
        elif shape == "square":
            v = 0.6 if math.sin(phase) >= 0 else -0.6
        elif shape == "saw":
            v = ((phase / (2 * math.pi)) % 1.0) * 2 - 1
        else:  # soft square: sine plus odd harmonics
            v = math.sin(phase) + math.sin(3 * phase) / 3 + math.sin(5 * phase) / 5
        out.append(v * vol * env(t, length, attack, release))
    return out


def noise(length, vol=0.5, smooth=0.0, seed=1, attack=0.002, release=None):
    rnd = random.Random(seed)
    out, prev = [], 0.0
    n = int(length * RATE)
    for i in range(n):
        t = i / RATE
        prev = prev * smooth + rnd.uniform(-1, 1) * (1 - smooth)
        out.append(prev * vol * env(t, length, attack, release))
    return out


def mix(*tracks, at=None):
    at = at or [0.0] * len(tracks)
    n = max(int(a * RATE) + len(t) for t, a in zip(tracks, at))
    out = [0.0] * n
    for t, a in zip(tracks, at):
        o = int(a * RATE)
        for i, v in enumerate(t):
            out[o + i] += v
    return out


def note(name):
    names = {"C": -9, "D": -7, "E": -5, "F": -4, "G": -2, "A": 0, "B": 2}
    semis = names[name[0]] + (1 if "#" in name else 0) + 12 * (int(name[-1]) - 4)
    return 440.0 * 2 ** (semis / 12)


def melody(notes, beat, shape="soft", vol=0.3):
    tracks, at, t = [], [], 0.0
    for n, beats in notes:
        if n != "-":
            tracks.append(tone(note(n), beats * beat * 0.95, shape, vol, 0.01, beats * beat * 0.7))
            at.append(t)
        t += beats * beat
    return mix(*tracks, at=at) + [0.0] * max(0, int(t * RATE) - len(mix(*tracks, at=at)))


def music(seed, root_notes, lead, beat, bars):
    parts, at = [], []
    t = 0.0
    for _ in range(bars):
        for r in root_notes:
            parts.append(tone(note(r), beat * 4 * 0.98, "sine", 0.22, 0.02, beat * 2))
            at.append(t)
            for k in range(4):  # a light drum on each beat
                parts.append(noise(0.06, 0.18 if k % 2 == 0 else 0.1, 0.5, seed + k))
                at.append(t + k * beat)
            t += beat * 4
    parts.append(melody(lead * bars, beat, "soft", 0.16))
    at.append(0.0)
    return mix(*parts, at=at)


def sounds():
    s = {}
    s["hit1"] = mix(noise(0.12, 0.8, 0.3, 11), tone(lambda t: 180 - 300 * t, 0.15, "sine", 0.6))
    s["hit2"] = mix(noise(0.14, 0.8, 0.5, 12), tone(lambda t: 140 - 200 * t, 0.18, "sine", 0.7))
    s["hit3"] = mix(noise(0.1, 0.9, 0.1, 13), tone(lambda t: 220 - 400 * t, 0.12, "square", 0.3))
    s["mati"] = mix(tone(lambda t: 300 * (1 - t * 0.8), 0.9, "saw", 0.35), noise(0.3, 0.5, 0.8, 14))
    s["ticker"] = tone(1200, 0.07, "sine", 0.6, 0.001, 0.05)
    s["majuin"] = melody([("C4", 1), ("E4", 1), ("G4", 1), ("C5", 2)], 0.2, "square", 0.3)
    s["majuin1"] = melody([("G4", 1), ("B4", 1), ("D5", 1), ("G5", 2)], 0.2, "square", 0.3)
    s["serang"] = mix(melody([("G4", 0.5), ("G4", 0.5), ("C5", 1), ("E5", 1), ("G5", 2)], 0.18, "saw", 0.3),
                      noise(0.3, 0.4, 0.6, 15), at=[0, 0])
    crowd = noise(3.5, 0.5, 0.92, 16, 0.3, 1.2)
    s["sorak"] = mix([v * (0.7 + 0.3 * math.sin(i / RATE * 9)) for i, v in enumerate(crowd)],
                     melody([("C5", 1), ("E5", 1), ("G5", 1), ("C6", 3)], 0.16, "square", 0.25))
    s["sorak_kalah"] = mix(noise(3.0, 0.3, 0.95, 17, 0.2, 1.5),
                           melody([("G4", 1.5), ("F#4", 1.5), ("F4", 1.5), ("E4", 4)], 0.22, "saw", 0.25))
    s["truck_engine"] = [v * (0.8 + 0.2 * math.sin(i / RATE * 2 * math.pi * 8))
                         for i, v in enumerate(mix(tone(55, 3.0, "saw", 0.25, 0.0, 0.0001), noise(3.0, 0.15, 0.9, 18, 0, 0.0001)))]
    s["truck_engine"] = [v if i < len(s["truck_engine"]) else 0 for i, v in enumerate(s["truck_engine"])]
    s["truck_horn"] = mix(tone(349, 1.1, "soft", 0.3, 0.02, 0.1), tone(440, 1.1, "soft", 0.3, 0.02, 0.1))
    s["truck_brake"] = mix(tone(lambda t: 2400 - 600 * t, 0.9, "sine", 0.15, 0.02), noise(0.9, 0.3, 0.2, 19))
    s["bomb"] = mix(noise(1.4, 1.0, 0.97, 20, 0.001, 1.3), tone(lambda t: 80 - 40 * t, 1.2, "sine", 0.8, 0.001))
    s["reward"] = melody([("C5", 1), ("E5", 1), ("G5", 1), ("C6", 1), ("E6", 3)], 0.08, "sine", 0.4)
    s["error"] = mix(tone(180, 0.18, "square", 0.3), tone(140, 0.25, "square", 0.3), at=[0, 0.2])
    s["default"] = tone(900, 0.06, "sine", 0.5, 0.001, 0.04)
    s["click"] = s["default"]
    s["battle_music"] = music(30, ["A2", "F2", "C3", "G2"],
                              [("A4", 1), ("C5", 1), ("E5", 2), ("D5", 1), ("C5", 1), ("A4", 2),
                               ("C5", 1), ("E5", 1), ("G5", 2), ("E5", 2), ("D5", 2)], 0.25, 2)
    s["menu_music"] = music(40, ["C3", "A2", "F2", "G2"],
                            [("E4", 2), ("G4", 2), ("C5", 4), ("A4", 2), ("G4", 2), ("E4", 4)], 0.32, 2)
    return s


def empty_slot(size=160):
    """The picture of a squad slot with nobody in it: a dim frame with a large plus to fill it."""
    c = Canvas(size, size)
    s = size / 160.0
    c.rrect(0, 0, size, size, 18 * s, rgb(0.32, 0.36, 0.46, 0.9))
    c.rrect(6 * s, 6 * s, size - 6 * s, size - 6 * s, 14 * s, rgb(0.10, 0.12, 0.18, 0.95))
    plus = rgb(0.55, 0.60, 0.72)
    c.rrect(72 * s, 40 * s, 88 * s, 120 * s, 6 * s, plus)
    c.rrect(40 * s, 72 * s, 120 * s, 88 * s, 6 * s, plus)
    return c


def app_icon(size=256):
    """The program's icon for the desktop's menu: two crossed swords over a round shield on a dark tile."""
    c = Canvas(size, size)
    s = size / 256.0
    c.rrect(8 * s, 8 * s, 248 * s, 248 * s, 48 * s, rgb(0.10, 0.14, 0.30))
    c.circle(128 * s, 132 * s, 84 * s, rgb(0.75, 0.55, 0.05))
    c.circle(128 * s, 132 * s, 72 * s, rgb(0.85, 0.15, 0.2))
    c.circle(128 * s, 132 * s, 30 * s, rgb(1.0, 0.82, 0.2))
    for flip in (1, -1):
        def x(v):
            return 128 * s + flip * (v - 128 * s)
        c.line(x(52 * s), 52 * s, x(196 * s), 196 * s, 18 * s, rgb(0.86, 0.88, 0.92))  # the blade
        c.line(x(58 * s), 58 * s, x(190 * s), 190 * s, 4 * s, rgb(0.6, 0.63, 0.7))
        c.line(x(166 * s), 210 * s, x(210 * s), 166 * s, 14 * s, rgb(1.0, 0.82, 0.2))  # the guard
        c.line(x(200 * s), 200 * s, x(228 * s), 228 * s, 14 * s, rgb(0.45, 0.3, 0.2))  # the grip
        c.circle(x(232 * s), 232 * s, 10 * s, rgb(1.0, 0.82, 0.2))
    return c


def main():
    pics = {}
    # card 0 is an empty squad slot; the fighters' portraits are cards 1 and up (both spellings are asked for)
    pics["CharIcon/card0"] = empty_slot()
    for card in range(1, 7):
        p = portrait(card)
        pics["CharIcon/card%d" % card] = p
        pics["CharIcon/Card%d" % card] = p
    pics["Icon/ic_medal"] = medal()
    pics["Icon/risk-of-death"] = skull()
    pics["Icon/ic_coin"] = coin()
    pics["hpbar"] = bar()
    pics["UI/panel"] = panel()
    pics["UI/button"] = button()
    pics["Icon/brawl"] = app_icon()
    pics["UI/field"] = field()
    for name, pic in pics.items():
        pic.save(os.path.join(OUT, name + ".png"))
    for name, samples in sounds().items():
        write_wav(os.path.join(OUT, "Sound", name + ".wav"), samples)
    # The bundled font: the game asks for "Arial.ttf" and gets DejaVu Sans (fonts-dejavu-core).
    fonts = os.path.join(OUT, "fonts")
    os.makedirs(fonts, exist_ok=True)
    for f in ("DejaVuSans.ttf", "DejaVuSans-Bold.ttf"):
        src = os.path.join("/usr/share/fonts/truetype/dejavu", f)
        if os.path.exists(src):
            shutil.copyfile(src, os.path.join(fonts, f))
    print("assets written to", OUT)


if __name__ == "__main__":
    main()
