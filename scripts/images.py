#!/usr/bin/env python3
"""Draws the hub's own pictures into assets/: the ten app logos, the hub's
icon, its small tile, the AI section's tile and the status icon.

Only the standard library: each picture is a rounded tile with a soft
vertical gradient of its colour and its initial letters drawn as thick
rounded strokes (segments and circular arcs), anti-aliased from the exact
distance to each stroke, written as 8-bit RGBA PNG (colour type 6).

    python3 scripts/images.py            # writes into assets/
"""

import math
import os
import struct
import sys
import zlib

ICI = os.path.dirname(os.path.abspath(__file__))
SORTIE = os.path.join(os.path.dirname(ICI), "assets")

# The apps in the family's order, with their colour and initial.
APPS = [
    ("vorn", 0x0A84FF, "V"),
    ("kellis", 0xDB2777, "K"),
    ("zindo", 0x8B5CF6, "Z"),
    ("morva", 0x06B6D4, "M"),
    ("quenta", 0x18181B, "Q"),
    ("lurne", 0x3730A3, "L"),
    ("fendle", 0x16A34A, "F"),
    ("pimrod", 0xF97316, "P"),
    ("qev", 0xDC2626, "Q"),
    ("harlo", 0x0D9488, "H"),
]

# Letters on a unit box (x right, y down, 0..1), as strokes:
# ("s", x0, y0, x1, y1) a segment; ("a", cx, cy, r, from_deg, to_deg) an arc
# (angles clockwise on screen from the +x axis; the radius in units of the
# letter's height, so that arcs stay round).
LETTRES = {
    "V": [("s", 0.12, 0.0, 0.5, 1.0), ("s", 0.5, 1.0, 0.88, 0.0)],
    "K": [("s", 0.18, 0.0, 0.18, 1.0), ("s", 0.84, 0.0, 0.2, 0.56), ("s", 0.4, 0.4, 0.86, 1.0)],
    "Z": [("s", 0.16, 0.0, 0.84, 0.0), ("s", 0.84, 0.0, 0.16, 1.0), ("s", 0.16, 1.0, 0.84, 1.0)],
    "M": [("s", 0.1, 1.0, 0.1, 0.0), ("s", 0.1, 0.0, 0.5, 0.62), ("s", 0.5, 0.62, 0.9, 0.0),
          ("s", 0.9, 0.0, 0.9, 1.0)],
    "Q": [("a", 0.5, 0.5, 0.48, 0, 360), ("s", 0.62, 0.7, 0.98, 1.04)],
    "L": [("s", 0.22, 0.0, 0.22, 1.0), ("s", 0.22, 1.0, 0.82, 1.0)],
    "F": [("s", 0.24, 0.0, 0.24, 1.0), ("s", 0.24, 0.0, 0.82, 0.0), ("s", 0.24, 0.48, 0.72, 0.48)],
    "P": [("s", 0.22, 0.0, 0.22, 1.0), ("s", 0.22, 0.0, 0.52, 0.0), ("s", 0.22, 0.56, 0.52, 0.56),
          ("a", 0.52, 0.28, 0.28, -90, 90)],
    "H": [("s", 0.18, 0.0, 0.18, 1.0), ("s", 0.82, 0.0, 0.82, 1.0), ("s", 0.18, 0.5, 0.82, 0.5)],
    "A": [("s", 0.1, 1.0, 0.5, 0.0), ("s", 0.5, 0.0, 0.9, 1.0), ("s", 0.26, 0.64, 0.74, 0.64)],
    "I": [("s", 0.5, 0.0, 0.5, 1.0)],
}


def png(chemin, largeur, hauteur, pixels):
    """Writes straight-alpha RGBA rows (a bytearray) as an 8-bit RGBA PNG."""
    brut = bytearray()
    pas = largeur * 4
    for y in range(hauteur):
        brut.append(0)
        brut += pixels[y * pas:(y + 1) * pas]

    def bloc(genre, donnees):
        return (struct.pack(">I", len(donnees)) + genre + donnees +
                struct.pack(">I", zlib.crc32(genre + donnees) & 0xFFFFFFFF))

    entete = struct.pack(">IIBBBBB", largeur, hauteur, 8, 6, 0, 0, 0)
    with open(chemin, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + bloc(b"IHDR", entete) +
                bloc(b"IDAT", zlib.compress(bytes(brut), 9)) + bloc(b"IEND", b""))


def rvb(c):
    return (c >> 16) & 255, (c >> 8) & 255, c & 255


def melange(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def couverture_coin(x, y, cote, rayon):
    """Coverage (0..1) of the pixel centre (x, y) by a rounded square."""
    cx = min(max(x, rayon), cote - rayon)
    cy = min(max(y, rayon), cote - rayon)
    d = math.hypot(x - cx, y - cy)
    return min(max(rayon - d + 0.5, 0.0), 1.0)


def traits_en_pixels(lettres, boite):
    """The strokes of a word laid out in the box (x, y, w, h), in pixels."""
    x0, y0, largeur, hauteur = boite
    n = len(lettres)
    ecart = largeur * 0.12
    l_lettre = (largeur - ecart * (n - 1)) / n
    traits = []
    for i, lettre in enumerate(lettres):
        gx = x0 + i * (l_lettre + ecart)
        for t in LETTRES[lettre]:
            if t[0] == "s":
                traits.append(("s", gx + t[1] * l_lettre, y0 + t[2] * hauteur,
                               gx + t[3] * l_lettre, y0 + t[4] * hauteur))
            else:
                # Arcs keep round: their radius is in units of the letter's height.
                traits.append(("a", gx + t[1] * l_lettre, y0 + t[2] * hauteur, t[3] * hauteur,
                               math.radians(t[4]), math.radians(t[5])))
    return traits


def distance(px, py, t):
    if t[0] == "s":
        _, ax, ay, bx, by = t
        dx, dy = bx - ax, by - ay
        l2 = dx * dx + dy * dy
        u = 0.0 if l2 == 0 else min(max(((px - ax) * dx + (py - ay) * dy) / l2, 0.0), 1.0)
        return math.hypot(px - ax - u * dx, py - ay - u * dy)
    _, cx, cy, r, a0, a1 = t
    angle = math.atan2(py - cy, px - cx)
    if a1 - a0 >= 2 * math.pi - 1e-9:
        return abs(math.hypot(px - cx, py - cy) - r)
    # Bring the angle into [a0, a0 + 2π).
    while angle < a0:
        angle += 2 * math.pi
    while angle >= a0 + 2 * math.pi:
        angle -= 2 * math.pi
    if angle <= a1:
        return abs(math.hypot(px - cx, py - cy) - r)
    return min(math.hypot(px - cx - r * math.cos(a0), py - cy - r * math.sin(a0)),
               math.hypot(px - cx - r * math.cos(a1), py - cy - r * math.sin(a1)))


def dessiner(cote, couleur, lettres, fond=True, encre=(255, 255, 255)):
    """A cote × cote picture: the rounded tile (when fond) and the letters."""
    pixels = bytearray(cote * cote * 4)
    rayon = cote * 0.225
    haut = melange(rvb(couleur), (255, 255, 255), 0.18)
    bas = melange(rvb(couleur), (0, 0, 0), 0.12)
    if fond:
        for y in range(cote):
            ligne = melange(haut, bas, y / (cote - 1))
            for x in range(cote):
                a = 1.0
                if (x < rayon or x > cote - rayon) and (y < rayon or y > cote - rayon):
                    a = couverture_coin(x + 0.5, y + 0.5, cote, rayon)
                i = (y * cote + x) * 4
                pixels[i:i + 4] = bytes((round(ligne[0]), round(ligne[1]), round(ligne[2]), round(a * 255)))

    hauteur = cote * 0.44
    largeur = hauteur * (0.78 * len(lettres) + 0.1 * (len(lettres) - 1))
    boite = ((cote - largeur) / 2, (cote - hauteur) / 2, largeur, hauteur)
    traits = traits_en_pixels(lettres, boite)
    epaisseur = cote * 0.085
    demi = epaisseur / 2
    # Round letters (Q) reach a little outside their box.
    marge = demi + 2 + hauteur * 0.15
    x_min = int(max(0, boite[0] - marge))
    x_max = int(min(cote, boite[0] + boite[2] + marge + 1))
    y_min = int(max(0, boite[1] - marge))
    y_max = int(min(cote, boite[1] + boite[3] + marge + 1))
    for y in range(y_min, y_max):
        for x in range(x_min, x_max):
            px, py = x + 0.5, y + 0.5
            d = min(distance(px, py, t) for t in traits)
            c = min(max(demi - d + 0.5, 0.0), 1.0)
            if c <= 0:
                continue
            i = (y * cote + x) * 4
            r, g, b, a = pixels[i:i + 4]
            # Straight-alpha "over" of the ink on what is there.
            a_fond = a / 255
            a_sortie = c + a_fond * (1 - c)
            couleurs = [(encre[k] * c + (r, g, b)[k] * a_fond * (1 - c)) / a_sortie for k in range(3)]
            pixels[i:i + 4] = bytes((round(couleurs[0]), round(couleurs[1]), round(couleurs[2]),
                                     round(a_sortie * 255)))
    return pixels


def dessiner_contour(cote, lettres, encre, contour, trait, bord):
    """A cote × cote picture on transparency: the letters in `encre`, `trait`
    (a fraction of cote) thick and 0.6 × cote high, each ringed `bord` pixels
    wide in `contour`, so that it reads on dark and light panels alike."""
    pixels = bytearray(cote * cote * 4)
    hauteur = cote * 0.6
    largeur = hauteur * (0.78 * len(lettres) + 0.1 * (len(lettres) - 1))
    boite = ((cote - largeur) / 2, (cote - hauteur) / 2, largeur, hauteur)
    traits = traits_en_pixels(lettres, boite)
    demi = cote * trait / 2
    for y in range(cote):
        for x in range(cote):
            d = min(distance(x + 0.5, y + 0.5, t) for t in traits)
            c_encre = min(max(demi - d + 0.5, 0.0), 1.0)
            c_bord = min(max(demi + bord - d + 0.5, 0.0), 1.0)
            if c_bord <= 0:
                continue
            # The ink over its ring, straight alpha.
            a = c_encre + c_bord * (1 - c_encre)
            couleurs = [(encre[k] * c_encre + contour[k] * c_bord * (1 - c_encre)) / a for k in range(3)]
            i = (y * cote + x) * 4
            pixels[i:i + 4] = bytes((round(couleurs[0]), round(couleurs[1]), round(couleurs[2]), round(a * 255)))
    return pixels


def main():
    os.makedirs(SORTIE, exist_ok=True)
    travaux = [("logo-%s.png" % nom, 1024, couleur, lettre, True, (255, 255, 255))
               for nom, couleur, lettre in APPS]
    travaux += [
        ("icone-suite.png", 1024, 0x111111, "V", True, (255, 255, 255)),
        ("tuile-suite.png", 256, 0x111111, "V", True, (255, 255, 255)),
        ("velmora-ai.png", 256, 0x7C3AED, "AI", True, (255, 255, 255)),
    ]
    seuls = set(sys.argv[1:])
    for nom, cote, couleur, lettres, fond, encre in travaux:
        if seuls and nom not in seuls:
            continue
        png(os.path.join(SORTIE, nom), cote, cote, dessiner(cote, couleur, lettres, fond, encre))
        print(nom)
    # The status icon: no Linux tray tints a template icon for its panel, so a
    # light letter ringed in near-black reads on dark and light panels alike.
    if not seuls or "icone-barre.png" in seuls:
        png(os.path.join(SORTIE, "icone-barre.png"), 44, 44,
            dessiner_contour(44, "V", (245, 245, 247), (17, 17, 17), 0.13, 2.0))
        print("icone-barre.png")


if __name__ == "__main__":
    main()
