#!/usr/bin/env python3
"""Generates app/src/velmora_shell/ph.hpp, the hub's icon table, from the CSS of
the icon font package (@phosphor-icons/web 2.1.2, unpacked by scripts/setup).

Each icon's main codepoint is the one the regular, fill and duotone styles all
give it; the second duotone codepoint is the one of the duotone style's second
layer (its ':after' rule). Run it again after changing the icon list:

    python3 scripts/icones.py [path/to/phosphor-icons-web]
"""
import pathlib
import re
import sys

# The hub's icons, in the order of their values (0..256).
ICONES = """
house squares-four graduation-cap magnifying-glass moon sun envelope-simple lock-simple lock eye eye-slash
arrow-right arrow-left caret-right caret-left caret-down caret-up shield-check sparkle film-strip film-slate
play-circle file-video folder-open folder image image-square file file-text clock plus minus x x-circle check
check-circle sign-out user-circle user globe chat-circle warning warning-circle info question gear cursor
navigation-arrow hand camera arrows-out-cardinal arrow-clockwise arrow-counter-clockwise rectangle pen-nib pen
text-t paint-brush eraser push-pin selection lasso magic-wand crop eyedropper bandaids stamp drop user-focus
table function sort-ascending sort-descending funnel chart-bar chart-pie-slice paint-bucket text-b text-italic
align-left percent currency-eur calendar-dots bell book-open video-camera music-notes waveform microphone
file-pdf presentation scissors stack play pause star heart list dots-three download-simple upload-simple export
share-network trash copy link cloud spinner arrow-square-out house-simple sliders lightning sliders-horizontal
folder-simple-plus pencil-simple cube selection-background stack-simple palette file-plus
clock-counter-clockwise floppy-disk printer gear-six arrow-u-up-left arrow-u-up-right clipboard clipboard-text
check-square square magnifying-glass-plus magnifying-glass-minus arrows-in arrows-out frame-corners grid-four
ruler eye-closed lock-key lock-key-open lock-simple-open folder-plus floppy-disk-back note-pencil selection-all
selection-slash selection-inverse copy-simple arrow-line-up arrow-line-down arrow-up arrow-down flip-horizontal
flip-vertical align-center-horizontal align-right text-align-left text-align-center text-align-right
text-align-justify text-underline text-strikethrough list-bullets list-numbers columns rows chat-text
chat-centered-text note image-broken file-image file-arrow-down file-arrow-up file-zip arrow-square-in upload
download keyboard command list-magnifying-glass sidebar sidebar-simple layout app-window browser monitor desktop
arrows-clockwise repeat shuffle speaker-high speaker-slash record stop skip-back skip-forward rewind
fast-forward timer hourglass bookmark-simple tag hash at paperclip link-break link-simple shapes circle triangle
polygon line-segment bezier-curve vector-two path pencil-line marker-circle highlighter-circle signature
seal-check gradient swatches sun-dim drop-half users user-plus sign-in lightbulb robot bug envelope
trash-simple x-square minus-circle plus-circle dots-three-vertical dots-six-vertical caret-double-right
corners-out corners-in picture-in-picture film-reel headphones music-note equalizer microphone-stage
cloud-arrow-up cloud-arrow-down arrows-left-right arrows-down-up text-indent text-outdent sigma chart-line
chart-line-up power caret-up-down
""".split()

# Glyphs of the regular style that screens draw by codepoint, without an icon value.
GLYPHES = ["flask", "game-controller"]

MOTS_RESERVES = {"export", "delete", "union", "register", "default", "switch", "case", "this", "new", "and", "or", "not"}


def regles(css, classe, pseudo):
    motif = re.compile(r"\.%s\.ph-([a-z0-9-]+):%s\s*\{\s*content:\s*\"\\([0-9a-f]+)\"" % (re.escape(classe), pseudo))
    return {nom: int(code, 16) for nom, code in motif.findall(css)}


def identifiant(nom):
    ident = nom.replace("-", "_")
    return ident + "_" if ident in MOTS_RESERVES else ident


def main():
    racine = pathlib.Path(__file__).resolve().parent.parent
    paquet = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else racine / "third_party/phosphor-icons-web"
    lire = lambda p: (paquet / "src" / p).read_text(encoding="utf-8")
    regulier = regles(lire("regular/style.css"), "ph", "before")
    plein = regles(lire("fill/style.css"), "ph-fill", "before")
    duo_avant = regles(lire("duotone/style.css"), "ph-duotone", "before")
    duo_apres = regles(lire("duotone/style.css"), "ph-duotone", "after")

    assert len(ICONES) == 257 and len(set(ICONES)) == 257, "the hub has 257 distinct icons"
    principal, second = [], []
    for nom in ICONES:
        code = regulier[nom]
        if plein.get(nom) != code or duo_avant.get(nom) != code:
            sys.exit(f"{nom}: the three styles disagree on its codepoint")
        if not 0xE036 <= code <= 0xEE64:
            sys.exit(f"{nom}: codepoint U+{code:04X} outside the expected range")
        principal.append(code)
        second.append(duo_apres.get(nom, code + 1))
    irreguliers = [n for n, p, s in zip(ICONES, principal, second) if s != p + 1]

    lignes = [
        "// Generated by scripts/icones.py from the icon font's CSS; do not edit.",
        "// The hub's icons, their codepoint in the three icon fonts and the second",
        "// layer of the duotone style (" + ", ".join(irreguliers) + " are not at codepoint + 1).",
        "#pragma once",
        "",
        "#include <cstdint>",
        "#include <string_view>",
        "#include <utility>",
        "",
        "namespace velmora_shell {",
        "",
        "// One icon of the hub: Ph::house, Ph::fill(Ph::house)…",
        "class Ph {",
        " public:",
        "  enum Icon : std::uint16_t {",
    ]
    for i, nom in enumerate(ICONES):
        lignes.append(f"    {identifiant(nom)} = {i},")
    lignes += [
        "  };",
        "  static constexpr std::uint16_t count = 257;",
        "",
        "  constexpr Ph(Icon icon) : valeur_(icon) {}",
        "  // The icon of a value; values above 256 are not icons (none is returned as house).",
        "  static constexpr Ph from_value(std::uint16_t v) { return Ph(v < count ? static_cast<Icon>(v) : house); }",
        "  constexpr std::uint16_t value() const { return valeur_; }",
        "  friend constexpr bool operator==(Ph, Ph) = default;",
        "",
        "  // The codepoint of the icon in the three icon fonts.",
        "  static constexpr std::uint16_t fill(Ph icon) { return principal_[icon.valeur_]; }",
        "  // The duotone style's two layers: (main codepoint, second layer's codepoint).",
        "  static constexpr std::pair<std::uint16_t, std::uint16_t> duotone(Ph icon) {",
        "    return {principal_[icon.valeur_], second_[icon.valeur_]};",
        "  }",
        "  // The icon's name in the icon font (\"house\", \"squares-four\"…).",
        "  static constexpr std::string_view name(Ph icon) { return noms_[icon.valeur_]; }",
        "",
        " private:",
        "  std::uint16_t valeur_;",
    ]

    def tableau(nom, valeurs, fmt):
        out = [f"  static constexpr {nom}[count] = {{"]
        ligne = "     "
        for v in valeurs:
            morceau = " " + fmt(v) + ","
            if len(ligne) + len(morceau) > 116:
                out.append(ligne)
                ligne = "     "
            ligne += morceau
        out.append(ligne)
        out.append("  };")
        return out

    lignes += tableau("std::uint16_t principal_", principal, lambda v: f"0x{v:04X}")
    lignes += tableau("std::uint16_t second_", second, lambda v: f"0x{v:04X}")
    lignes += tableau("std::string_view noms_", ICONES, lambda v: f'"{v}"')
    lignes += ["};", ""]
    lignes.append("// Glyphs of the regular style that some screens draw by codepoint.")
    for nom in GLYPHES:
        lignes.append(f"inline constexpr std::uint16_t glyph_{identifiant(nom)} = 0x{regulier[nom]:04X};")
    lignes += ["", "}  // namespace velmora_shell", ""]
    sortie = racine / "app/src/velmora_shell/ph.hpp"
    sortie.write_text("\n".join(lignes), encoding="utf-8")
    print(f"{sortie.relative_to(racine)}: {len(ICONES)} icons, irregular duotone: {', '.join(irreguliers)}")


if __name__ == "__main__":
    main()
