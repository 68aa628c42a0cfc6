#!/usr/bin/env python3
"""Writes the kit's artwork documents into assets/artwork/: the moorlet mark in its colour forms,
the plates, the mono mark, the two-line lockups and the standing moorlet figure.

The moorlet is the product's own mascot: a round moss-green creature with a fern frond growing
from its head (each file's origin, traced back like a frond to its stem). Run it from the source
root after changing a drawing and look at the golden images before committing the result."""

import math
import os

OUT = os.path.join(os.path.dirname(__file__), "..", "..", "assets", "artwork")


def n(v):
    """A coordinate with at most two decimals and no trailing zeros."""
    s = f"{v:.2f}".rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


# The mark, drawn in a 100 × 100 frame.
PALETTES = {
    "dark": dict(head=("#bfe8a6", "#6cbf72"), frond=("#8fdc8c", "#3f9f5c"), ear="#5aa866", face="#f6eedb",
                 eye="#1b261f", glint="#ffffff", cheek="#f2947f", line="#0f1a13"),
    "light": dict(head=("#7cc77e", "#2f8050"), frond=("#5cbf6c", "#1f7a45"), ear="#2a7046", face="#fff7e6",
                  eye="#14201a", glint="#ffffff", cheek="#ec8672", line="#0f1a13"),
}


def cubic(p0, p1, p2, p3, t):
    u = 1 - t
    pt = tuple(u**3 * a + 3 * u * u * t * b + 3 * u * t * t * c + t**3 * d for a, b, c, d in zip(p0, p1, p2, p3))
    dt = tuple(3 * u * u * (b - a) + 6 * u * t * (c - b) + 3 * t * t * (d - c) for a, b, c, d in zip(p0, p1, p2, p3))
    return pt, math.degrees(math.atan2(dt[1], dt[0]))


def leaf(x, y, angle, length, width):
    """A lens-shaped leaflet whose base sits at (x, y), pointing `angle` degrees from the x axis."""
    a = math.radians(angle)
    ux, uy = math.cos(a), math.sin(a)
    px, py = -uy, ux
    tip = (x + ux * length, y + uy * length)
    c1 = (x + ux * length * 0.45 + px * width, y + uy * length * 0.45 + py * width)
    c2 = (x + ux * length * 0.45 - px * width, y + uy * length * 0.45 - py * width)
    return (f"M{n(x)} {n(y)}Q{n(c1[0])} {n(c1[1])} {n(tip[0])} {n(tip[1])}"
            f"Q{n(c2[0])} {n(c2[1])} {n(x)} {n(y)}Z")


STEM = ((50, 40), (49, 28), (51, 16), (57, 5))


def frond_parts(leaves, scale_w):
    """The stem's leaflets from the base up, alternating sides and shrinking, and the tip."""
    out = []
    for i in range(leaves):
        t = 0.18 + 0.72 * i / (leaves - 1)
        (x, y), ang = cubic(*STEM, t)
        side = -1 if i % 2 == 0 else 1
        length = 17 - 10 * i / (leaves - 1)
        out.append(leaf(x, y, ang + side * 62, length, length * 0.34 * scale_w))
    (x, y), ang = cubic(*STEM, 1.0)
    tip = leaf(x - math.cos(math.radians(ang)) * 2, y - math.sin(math.radians(ang)) * 2, ang, 7, 2.6 * scale_w)
    return out, tip


def mark(prefix, theme, small, mask=False):
    """The mark's elements in the 100 × 100 frame (colour form: 21 ids; mask form: none)."""
    c = PALETTES[theme]
    eye_r, stem_w, leaf_w = (6.6, 5.0, 1.3) if small else (5.2, 3.4, 1.0)
    leaves, tip = frond_parts(7, leaf_w)
    stem = "M" + " ".join(f"{n(p[0])} {n(p[1])}" for p in STEM[:1]) + "C" + " ".join(
        f"{n(p[0])} {n(p[1])}" for p in STEM[1:])
    ears = [(f"M24 56L20 33Q32 36 38 45Z", "ear-left"), (f"M76 56L80 33Q68 36 62 45Z", "ear-right")]
    head = "M50 38C75 38 86 52 86 68C86 85 70 95 50 95C30 95 14 85 14 68C14 52 25 38 50 38Z"
    face = "M50 57C66 57 74 65 74 74C74 84 63 89 50 89C37 89 26 84 26 74C26 65 34 57 50 57Z"
    eyes = [(40, 70), (60, 70)]
    if mask:
        white, black = "#fff", "#000"
        s = [f'<path d="{stem}" fill="none" stroke="{white}" stroke-width="{stem_w}" stroke-linecap="round"/>']
        s += [f'<path d="{d}" fill="{white}"/>' for d in leaves + [tip]]
        s += [f'<path d="{d}" fill="{white}"/>' for d, _ in ears]
        s.append(f'<path d="{head}" fill="{white}"/>')
        s += [f'<circle cx="{x}" cy="{y}" r="{n(eye_r)}" fill="{black}"/>' for x, y in eyes]
        s.append(f'<path d="M45 80Q50 84.5 55 80" fill="none" stroke="{black}" stroke-width="2.6" '
                 f'stroke-linecap="round"/>')
        return s
    p = prefix
    s = ["<defs>",
         f'<linearGradient id="{p}head-fill" x1="0" y1="0" x2="0" y2="1">'
         f'<stop offset="0" stop-color="{c["head"][0]}"/><stop offset="1" stop-color="{c["head"][1]}"/></linearGradient>',
         f'<linearGradient id="{p}frond-fill" x1="0" y1="1" x2="0.4" y2="0">'
         f'<stop offset="0" stop-color="{c["frond"][1]}"/><stop offset="1" stop-color="{c["frond"][0]}"/></linearGradient>',
         "</defs>"]
    s.append(f'<path id="{p}stem" d="{stem}" fill="none" stroke="url(#{p}frond-fill)" '
             f'stroke-width="{n(stem_w)}" stroke-linecap="round"/>')
    for i, d in enumerate(leaves, 1):
        s.append(f'<path id="{p}leaf-{i}" d="{d}" fill="url(#{p}frond-fill)"/>')
    s.append(f'<path id="{p}tip" d="{tip}" fill="url(#{p}frond-fill)"/>')
    for d, name in ears:
        s.append(f'<path id="{p}{name}" d="{d}" fill="{c["ear"]}" stroke-linejoin="round"/>')
    s.append(f'<path id="{p}head" d="{head}" fill="url(#{p}head-fill)"/>')
    s.append(f'<path id="{p}face" d="{face}" fill="{c["face"]}"/>')
    for (x, y), side in zip(eyes, ("left", "right")):
        s.append(f'<circle id="{p}eye-{side}" cx="{x}" cy="{y}" r="{n(eye_r)}" fill="{c["eye"]}"/>')
    for (x, y), side in zip(eyes, ("left", "right")):
        s.append(f'<circle id="{p}glint-{side}" cx="{n(x - eye_r * 0.3)}" cy="{n(y - eye_r * 0.35)}" '
                 f'r="{n(eye_r * 0.32)}" fill="{c["glint"]}"/>')
    for x, side in ((33, "left"), (67, "right")):
        s.append(f'<ellipse id="{p}cheek-{side}" cx="{x}" cy="80" rx="4.6" ry="2.6" fill="{c["cheek"]}" '
                 f'opacity="0.75"/>')
    s.append(f'<path d="M46 80Q50 83.5 54 80" fill="none" stroke="{c["eye"]}" stroke-width="1.6" '
             f'stroke-linecap="round"/>')
    return s


def group(items, tx, ty, k):
    return [f'<g transform="translate({n(tx)} {n(ty)}) scale({n(k)})">'] + items + ["</g>"]


MARK_BOX = "123.33 68.14 157.34 157.34"
MARK_K = 157.34 / 100


def svg(view_box, w, h, body, title, cls=None, label=None):
    attrs = f'xmlns="http://www.w3.org/2000/svg" viewBox="{view_box}" width="{w}" height="{h}"'
    if cls:
        attrs += f' class="{cls}"'
    if label:
        attrs += f' role="img" aria-label="{label}"'
    return "\n".join([f"<svg {attrs}>", f"<title>{title}</title>"] + body + ["</svg>"]) + "\n"


# Monoline lettering: x-height 1, baseline 0, y downwards; each glyph is (advance, [path data]).
GLYPHS = {
    "F": (0.72, ["M0 0V-1.45H0.68", "M0 -0.78H0.56"]),
    "e": (1.0, ["M0.05 -0.5H0.95A0.45 0.5 0 1 0 0.84 -0.18"]),
    "r": (0.72, ["M0 0V-1", "M0 -0.5C0 -0.86 0.28 -1.02 0.62 -0.98"]),
    "n": (0.95, ["M0 0V-1", "M0 -0.58C0 -0.88 0.22 -1 0.44 -1C0.7 -1 0.86 -0.86 0.86 -0.58V0"]),
    "t": (0.62, ["M0.16 -1.36V-0.28Q0.16 0 0.46 0", "M0 -1H0.56"]),
    "a": (1.0, ["M0.9 -0.5A0.45 0.5 0 1 0 0 -0.5A0.45 0.5 0 1 0 0.9 -0.5", "M0.9 -1V0"]),
    "c": (0.92, ["M0.84 -0.82A0.45 0.5 0 1 0 0.84 -0.18"]),
    "k": (0.8, ["M0 0V-1.45", "M0.7 -1L0 -0.42", "M0.22 -0.6L0.72 0"]),
    "s": (0.86, ["M0.78 -0.86C0.66 -1.02 0.1 -1.04 0.1 -0.76C0.1 -0.46 0.82 -0.56 0.82 -0.24C0.82 0.06 0.18 0.04 0.04 -0.14"]),
    "u": (0.95, ["M0 -1V-0.42C0 -0.14 0.2 0 0.43 0C0.66 0 0.86 -0.14 0.86 -0.42", "M0.86 -1V0"]),
    "p": (1.0, ["M0 -1V0.46", "M0 -0.5A0.45 0.5 0 1 0 0.9 -0.5A0.45 0.5 0 1 0 0 -0.5"]),
}


def scale_path(d, x0, y0, k):
    """Scales and moves path data made of M, L, H, V, C, Q and A commands with absolute numbers."""
    out, i, cmd, args = [], 0, None, []
    tokens = []
    num = ""
    for ch in d:
        if ch.isalpha():
            if num:
                tokens.append(float(num))
                num = ""
            tokens.append(ch)
        elif ch in " ,":
            if num:
                tokens.append(float(num))
                num = ""
        elif ch == "-" and num and num[-1] != "e":
            tokens.append(float(num))
            num = ch
        else:
            num += ch
    if num:
        tokens.append(float(num))
    arity = {"M": 2, "L": 2, "H": 1, "V": 1, "C": 6, "Q": 4, "A": 7, "Z": 0}
    while i < len(tokens):
        t = tokens[i]
        if isinstance(t, str):
            cmd = t
            i += 1
            if cmd == "Z":
                out.append("Z")
            continue
        args = tokens[i:i + arity[cmd]]
        i += arity[cmd]
        if cmd == "H":
            v = [x0 + args[0] * k]
        elif cmd == "V":
            v = [y0 + args[0] * k]
        elif cmd == "A":
            v = [args[0] * k, args[1] * k, args[2], args[3], args[4], x0 + args[5] * k, y0 + args[6] * k]
        else:
            v = [x0 + a * k if j % 2 == 0 else y0 + a * k for j, a in enumerate(args)]
        out.append(cmd + " ".join(n(a) if not (cmd == "A" and 2 <= j <= 4) else str(int(a)) for j, a in enumerate(v)))
    return "".join(out)


def word(text, x, baseline, k, tracking):
    paths = []
    for ch in text:
        adv, ds = GLYPHS[ch]
        paths += [scale_path(d, x, baseline, k) for d in ds]
        x += adv * k + tracking
    return paths, x - tracking


def lockup_words():
    """The two lines of the lockup: the name, tracked to fill the width, and "setup" under it."""
    k1, left, right = 46, 150, 798
    natural = sum(GLYPHS[c][0] for c in "Ferntracker") * k1
    tracking = (right - left - natural) / 10
    line1, _ = word("Ferntracker", left, 72, k1, tracking)
    line2, _ = word("setup", left + 2, 106, 18, 12)
    return line1, line2


def lockup(prefix, theme, title, label, mask=False):
    line1, line2 = lockup_words()
    ink = {"dark": ("#eef3ea", "#9fd98f"), "light": ("#15211a", "#2f8050")}[theme]
    k = 117.6 / 100
    if mask:
        body = ['<defs><mask id="lockup-mono-mask" maskUnits="userSpaceOnUse" x="0" y="0" width="805.2" height="117.6">']
        body += group(mark("", theme, False, mask=True), 0, 0, k)
        body.append('<g fill="none" stroke="#fff" stroke-linecap="round" stroke-linejoin="round">')
        body += [f'<path d="{d}" stroke-width="9"/>' for d in line1]
        body += [f'<path d="{d}" stroke-width="4.2"/>' for d in line2]
        body += ["</g>", "</mask></defs>",
                 '<rect x="0" y="0" width="805.2" height="117.6" fill="currentColor" mask="url(#lockup-mono-mask)"/>']
        return svg("0 0 805.2 117.6", "805.2", "117.6", body, title, label=label)
    body = group(mark(prefix, theme, False), 0, 0, k)
    body.append(f'<g fill="none" stroke="{ink[0]}" stroke-width="9" stroke-linecap="round" stroke-linejoin="round">')
    body += [f'<path d="{d}"/>' for d in line1]
    body.append("</g>")
    body.append(f'<g fill="none" stroke="{ink[1]}" stroke-width="4.2" stroke-linecap="round" stroke-linejoin="round">')
    body += [f'<path d="{d}"/>' for d in line2]
    body.append("</g>")
    return svg("0 0 805.2 117.6", "805.2", "117.6", body, title, label=label)


def logo(prefix, theme, small, cls, title):
    body = group(mark(prefix, theme, small), 123.33, 68.14, MARK_K)
    return svg(MARK_BOX, "157.34", "157.34", body, title, cls, "Ferntracker")


def mono():
    body = ['<defs><mask id="logo-mono-mask" maskUnits="userSpaceOnUse" x="123.33" y="68.14" '
            'width="157.34" height="157.34">']
    body += group(mark("", "dark", False, mask=True), 123.33, 68.14, MARK_K)
    body += ["</mask></defs>",
             '<rect x="123.33" y="68.14" width="157.34" height="157.34" fill="currentColor" '
             'mask="url(#logo-mono-mask)"/>']
    return svg(MARK_BOX, "157.34", "157.34", body, "Ferntracker", "lg lg-mono", "Ferntracker")


def plate(prefix, theme, cls):
    fill, rim = {"dark": ("#15231b", "#ffffff"), "light": ("#e8f4e3", "#0f1a13")}[theme]
    rim_op = "0.12" if theme == "dark" else "0.10"
    body = [f'<rect id="{prefix}pl" x="0" y="0" width="96" height="96" rx="22" fill="{fill}"/>',
            f'<rect id="{prefix}plr" x="1" y="1" width="94" height="94" rx="21" fill="none" stroke="{rim}" '
            f'stroke-opacity="{rim_op}" stroke-width="2"/>']
    body += group(mark(prefix + "moorlet-", theme, False), 12, 8, 0.74)
    return svg("0 0 96 96", "96", "96", body, "Ferntracker", cls, "Ferntracker")


def figure():
    """The standing moorlet: a coat, a satchel and a file tag in its hand, 58 ids."""
    p = "moorlet-"
    leaves_d = []
    stem = ((200, 96), (197, 70), (204, 40), (222, 14))
    for i in range(10):
        t = 0.14 + 0.78 * i / 9
        (x, y), ang = cubic(*stem, t)
        side = -1 if i % 2 == 0 else 1
        length = 40 - 24 * i / 9
        leaves_d.append(leaf(x, y, ang + side * 60, length, length * 0.34))
    line = "#12201a"
    b = ["<defs>",
         f'<linearGradient id="{p}body-fill" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#b6e39f"/>'
         '<stop offset="1" stop-color="#5daf6a"/></linearGradient>',
         f'<linearGradient id="{p}coat-fill" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#e8b654"/>'
         '<stop offset="1" stop-color="#b97c2c"/></linearGradient>',
         f'<linearGradient id="{p}frond-fill" x1="0" y1="1" x2="0.4" y2="0"><stop offset="0" stop-color="#3a9858"/>'
         '<stop offset="1" stop-color="#93dc8e"/></linearGradient>',
         f'<radialGradient id="{p}shadow-fill"><stop offset="0" stop-color="#000" stop-opacity="0.35"/>'
         '<stop offset="1" stop-color="#000" stop-opacity="0"/></radialGradient>',
         "</defs>",
         f'<ellipse id="{p}shadow" cx="200" cy="388" rx="96" ry="11" fill="url(#{p}shadow-fill)"/>',
         f'<g stroke="{line}" stroke-width="3" stroke-linejoin="round" stroke-linecap="round">',
         f'<rect id="{p}leg-far" x="160" y="330" width="26" height="52" rx="12" fill="#4f9a5e"/>',
         f'<rect id="{p}leg-near" x="214" y="330" width="26" height="52" rx="12" fill="#5daf6a"/>',
         f'<ellipse id="{p}foot-far" cx="170" cy="384" rx="24" ry="9" fill="#3f8450"/>',
         f'<ellipse id="{p}foot-near" cx="232" cy="384" rx="24" ry="9" fill="#4a955a"/>',
         f'<path id="{p}arm-far" d="M136 262C116 276 108 300 112 318" fill="none" stroke="#4f9a5e" stroke-width="18"/>',
         f'<circle id="{p}hand-far" cx="112" cy="322" r="11" fill="#5daf6a"/>',
         f'<path id="{p}body" d="M200 214C252 214 282 256 282 300C282 336 250 350 200 350C150 350 118 336 118 300'
         f'C118 256 148 214 200 214Z" fill="url(#{p}body-fill)"/>',
         f'<path id="{p}torso" d="M200 236C236 236 258 264 258 296C258 326 234 338 200 338C166 338 142 326 142 296'
         f'C142 264 164 236 200 236Z" fill="#8fcf86" stroke="none"/>',
         f'<ellipse id="{p}belly" cx="200" cy="306" rx="34" ry="24" fill="#f6eedb" stroke="none"/>',
         f'<path id="{p}coat" d="M150 228L200 250L250 228C270 250 284 296 286 344L236 350L200 270L164 350L114 344'
         f'C116 296 130 250 150 228Z" fill="url(#{p}coat-fill)"/>',
         f'<path id="{p}coat-hem" d="M114 344L164 350M236 350L286 344" fill="none" stroke="#8c5a1d" stroke-width="4"/>',
         f'<path id="{p}coat-collar-far" d="M150 228L200 250L176 268Z" fill="#f0c86e"/>',
         f'<path id="{p}coat-collar-near" d="M250 228L200 250L224 268Z" fill="#f0c86e"/>',
         f'<circle id="{p}button-1" cx="250" cy="280" r="4.5" fill="#7a4a16"/>',
         f'<circle id="{p}button-2" cx="256" cy="300" r="4.5" fill="#7a4a16"/>',
         f'<circle id="{p}button-3" cx="261" cy="320" r="4.5" fill="#7a4a16"/>',
         f'<path id="{p}satchel-strap" d="M246 232L150 318" fill="none" stroke="#6b4228" stroke-width="8"/>',
         f'<rect id="{p}satchel" x="118" y="300" width="50" height="40" rx="8" fill="#8a5a3b"/>',
         f'<path id="{p}satchel-flap" d="M118 310Q118 300 128 300H158Q168 300 168 310V320Q143 328 118 320Z" '
         'fill="#a06c48"/>',
         f'<rect id="{p}satchel-buckle" x="138" y="316" width="10" height="9" rx="2" fill="#e8b654"/>',
         f'<path id="{p}tag" d="M284 244H318L330 256V300H284Z" fill="#fbf6ea"/>',
         f'<path id="{p}tag-string" d="M290 250C280 248 272 256 270 264" fill="none" stroke-width="2"/>',
         f'<path id="{p}tag-fold" d="M318 244V256H330" fill="#e4dcc8"/>',
         f'<path id="{p}tag-line-1" d="M292 266H320" fill="none" stroke="#8aa08f" stroke-width="3"/>',
         f'<path id="{p}tag-line-2" d="M292 277H322" fill="none" stroke="#8aa08f" stroke-width="3"/>',
         f'<path id="{p}tag-line-3" d="M292 288H310" fill="none" stroke="#8aa08f" stroke-width="3"/>',
         f'<path id="{p}arm-near" d="M262 256C280 262 290 276 292 290" fill="none" stroke="#5daf6a" stroke-width="18"/>',
         f'<circle id="{p}hand-near" cx="293" cy="292" r="11" fill="#6cbf72"/>',
         f'<path id="{p}frond-stem" d="M200 96C197 70 204 40 222 14" fill="none" stroke="url(#{p}frond-fill)" '
         'stroke-width="7"/>']
    for i, d in enumerate(leaves_d, 1):
        b.append(f'<path id="{p}leaf-{i}" d="{d}" fill="url(#{p}frond-fill)" stroke-width="2.5"/>')
    b += [f'<path id="{p}ear-far" d="M128 150L112 96Q140 100 156 118Z" fill="#4f9a5e"/>',
          f'<path id="{p}ear-near" d="M272 150L288 96Q260 100 244 118Z" fill="#4f9a5e"/>',
          f'<path id="{p}head" d="M200 92C258 92 292 124 292 166C292 210 252 236 200 236C148 236 108 210 108 166'
          f'C108 124 142 92 200 92Z" fill="url(#{p}body-fill)"/>',
          f'<path id="{p}face" d="M200 142C242 142 262 160 262 184C262 210 234 224 200 224C166 224 138 210 138 184'
          f'C138 160 158 142 200 142Z" fill="#f6eedb" stroke="none"/>',
          f'<circle id="{p}eye-far" cx="174" cy="178" r="12" fill="#1b261f" stroke="none"/>',
          f'<circle id="{p}eye-near" cx="226" cy="178" r="12" fill="#1b261f" stroke="none"/>',
          f'<circle id="{p}glint-far" cx="170" cy="173" r="4" fill="#fff" stroke="none"/>',
          f'<circle id="{p}glint-near" cx="222" cy="173" r="4" fill="#fff" stroke="none"/>',
          f'<path id="{p}brow-far" d="M162 156Q174 150 186 156" fill="none" stroke-width="3.5"/>',
          f'<path id="{p}brow-near" d="M214 156Q226 150 238 156" fill="none" stroke-width="3.5"/>',
          f'<ellipse id="{p}cheek-far" cx="156" cy="198" rx="11" ry="6" fill="#f2947f" opacity="0.75" stroke="none"/>',
          f'<ellipse id="{p}cheek-near" cx="244" cy="198" rx="11" ry="6" fill="#f2947f" opacity="0.75" stroke="none"/>',
          f'<path id="{p}mouth" d="M190 204Q200 212 210 204" fill="none" stroke-width="3.5"/>',
          f'<ellipse id="{p}nose" cx="200" cy="192" rx="5" ry="3.5" fill="#3a2a22" stroke="none"/>',
          "</g>"]
    return svg("0 0 400 400", "400", "400", b, "Moorlet, the Ferntracker mascot")


def main():
    os.makedirs(OUT, exist_ok=True)
    docs = {
        "logo-on-dark.svg": logo("logo-on-dark-moorlet-", "dark", False, "lg lg-mark lg-dark lg-color", "Ferntracker"),
        "logo-on-light.svg": logo("logo-on-light-moorlet-", "light", False, "lg lg-mark lg-light lg-color",
                                  "Ferntracker"),
        "logo-small-on-dark.svg": logo("logo-small-on-dark-moorlet-", "dark", True, "lg lg-mark lg-dark lg-color",
                                       "Ferntracker"),
        "logo-small-on-light.svg": logo("logo-small-on-light-moorlet-", "light", True,
                                        "lg lg-mark lg-light lg-color", "Ferntracker"),
        "logo-plate-dark.svg": plate("logo-plate-", "dark", "lg lg-plate lg-plate-dark lg-color"),
        "logo-plate-light.svg": plate("logo-plate-light-", "light", "lg lg-plate lg-plate-light lg-color"),
        "logo-mono.svg": mono(),
        "lockup-on-dark.svg": lockup("lockup-on-dark-moorlet-", "dark", "Ferntracker Setup", "Ferntracker Setup"),
        "lockup-on-light.svg": lockup("lockup-on-light-moorlet-", "light", "Ferntracker Setup", "Ferntracker Setup"),
        "lockup-mono.svg": lockup("", "dark", "Ferntracker Setup", "Ferntracker Setup", mask=True),
        "figure.svg": figure(),
    }
    for name, text in docs.items():
        with open(os.path.join(OUT, name), "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
