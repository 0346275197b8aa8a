#!/usr/bin/env python3
"""The title page logo: from its design grids to the steps of draw_ahn().

The logo lives in two grids of rows 2-17, one character per column 1-80:

  design/logo.txt         what each cell shows, the glyphs as they look:
                          ' ' blank, '█' '▄' '▌' '▐' '▀' blocks, '■' small
                          square, '░' '▒' '▓' shades.
  design/logo-layers.txt  which layer paints the cell last:
                          '.'  untouched (outside the logo),
                          '1'  the outline: a dark grey glyph, or a blank that
                               nothing paints over,
                          '2'-'7' a glyph of that layer, or a blank the layer
                               writes to join two of its runs into one string,
                          '+'  a blank of layer 6 that a glyph of layer 7
                               paints over later.

Lines starting with '#' are comments.  The outline writes every cell of the
logo, glyph or blank, so every later layer draws on its blanks and never on
one of its glyphs.  The tool splits each layer's cells on a row into the
number of strings the original screen drew that row in, checks the drawing
rules by replaying the strings on a model screen, and prints the C++ steps.

  logo.py [--check]          check the design (every command checks first)
  logo.py --emit             print the steps of draw_ahn()
  logo.py --update FILE      put the steps into draw_ahn() in FILE
  logo.py --preview          print the page in ANSI colours, for a terminal
  logo.py --plain            print the page's glyphs alone
  logo.py --png FILE         draw the page into a PNG, 8x16 pixels a cell
  logo.py --figures          cells, glyphs and blanks of each layer
"""

import argparse
import os
import re
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIRST_ROW, LAST_ROW = 2, 17
COLUMNS = 80

UNICODE_TO_CP437 = {
    " ": 32, "░": 176, "▒": 177, "▓": 178, "█": 219, "▄": 220,
    "▌": 221, "▐": 222, "▀": 223, "■": 254,
}
CP437_TO_UNICODE = {v: k for k, v in UNICODE_TO_CP437.items()}

BLANK, LIGHT, MEDIUM, DARK = 32, 176, 177, 178
BLOCKS = {219, 220, 221, 222, 223}
SQUARE = 254

# Colours of each layer (foreground, background), in drawing order.
COLOURS = {1: (8, 0), 2: (3, 0), 3: (15, 3), 4: (15, 0), 5: (6, 0), 6: (14, 6), 7: (14, 0)}

# Strings per row of each layer.
ROW_COUNTS = {
    1: {r: 1 for r in range(2, 18)},
    2: {3: 2, 4: 4, 5: 6, 6: 9, 7: 8},
    3: {6: 8, 7: 7, 8: 7},
    4: {8: 8, 9: 8},
    5: {10: 6, 11: 6, 12: 4, 13: 1},
    6: {11: 6, 12: 5, 13: 4, 14: 1},
    7: {12: 1, 13: 9, 14: 3, 15: 3, 16: 1},
}

# Glyphs each layer writes, every one of its set somewhere; the shading
# layers have one set per row, and each of those rows uses all of its set.
GLYPHS = {
    1: BLOCKS | {BLANK},
    2: BLOCKS | {BLANK, SQUARE},
    4: BLOCKS | {SQUARE},
    5: BLOCKS | {BLANK, SQUARE},
    7: BLOCKS | {BLANK, SQUARE},
}
ROW_GLYPHS = {
    3: {6: {LIGHT}, 7: {MEDIUM}, 8: {DARK}},
    6: {11: {LIGHT}, 12: {MEDIUM, LIGHT}, 13: {DARK, MEDIUM, BLANK}, 14: {DARK}},
}
# The one row where layer 6 writes blanks, and then inside one string only.
SHADING_BLANK_ROW = 13

# First column and length of the outline on each row: the logo's footprint.
EXTENTS = {
    2: (64, 15), 3: (14, 66), 4: (7, 73), 5: (5, 73), 6: (4, 72), 7: (3, 74),
    8: (3, 74), 9: (2, 73), 10: (2, 69), 11: (2, 69), 12: (2, 69), 13: (3, 68),
    14: (4, 66), 15: (6, 63), 16: (10, 56), 17: (58, 3),
}

MAX_STRING = 74

PROMPT_X, PROMPT_Y = 33, 20


class DesignError(Exception):
    pass


# ---------------------------------------------------------------------------
# Reading the design
# ---------------------------------------------------------------------------

def read_grid(path, fill):
    with open(path, encoding="utf-8") as f:
        lines = [line.rstrip("\n") for line in f if not line.startswith("#")]
    if len(lines) != LAST_ROW - FIRST_ROW + 1:
        raise DesignError(f"{path}: {len(lines)} rows, want {LAST_ROW - FIRST_ROW + 1}")
    grid = {}
    for row, line in zip(range(FIRST_ROW, LAST_ROW + 1), lines):
        if len(line) > COLUMNS:
            raise DesignError(f"{path}: row {row} is {len(line)} wide")
        line = line.ljust(COLUMNS, fill)
        for col, ch in enumerate(line, start=1):
            grid[col, row] = ch
    return grid


def read_design(glyph_path, layer_path):
    glyphs = read_grid(glyph_path, " ")
    layers = read_grid(layer_path, ".")
    design = {}
    for (col, row), mark in layers.items():
        ch = glyphs[col, row]
        if ch not in UNICODE_TO_CP437:
            raise DesignError(f"({col},{row}): unknown glyph {ch!r}")
        glyph = UNICODE_TO_CP437[ch]
        if mark == ".":
            if glyph != BLANK:
                raise DesignError(f"({col},{row}): glyph outside the logo")
            continue
        if mark == "+":
            if glyph == BLANK:
                raise DesignError(f"({col},{row}): '+' needs the glyph layer 7 paints")
            design[col, row] = [(6, BLANK), (7, glyph)]
        elif mark in "1234567":
            design[col, row] = [(int(mark), glyph)]
        else:
            raise DesignError(f"({col},{row}): unknown layer mark {mark!r}")
    return design


# ---------------------------------------------------------------------------
# From cells to strings
# ---------------------------------------------------------------------------

def runs_of(cols):
    runs = []
    for col in sorted(cols):
        if runs and runs[-1][-1] == col - 1:
            runs[-1].append(col)
        else:
            runs.append([col])
    return runs


def split_points(run, glyph_at):
    """Where a run may be cut: both pieces begin and end with a glyph."""
    points = []
    for i in range(1, len(run)):
        if glyph_at(run[i - 1]) != BLANK and glyph_at(run[i]) != BLANK:
            points.append(i)
    return points


def split_runs(runs, want, glyph_at, keep_whole=()):
    """Cuts runs until there are `want`; the longest run first, at a change of
    glyph where there is one, else nearest its middle."""
    runs = [list(r) for r in runs]
    while len(runs) < want:
        best = None
        for index, run in enumerate(runs):
            if tuple(run) in keep_whole:
                continue
            for point in split_points(run, glyph_at):
                change = glyph_at(run[point - 1]) != glyph_at(run[point])
                balance = min(point, len(run) - point)
                key = (len(run), change, balance, -index)
                if best is None or key > best[0]:
                    best = (key, index, point)
        if best is None:
            raise DesignError("no place left to cut a run")
        _, index, point = best
        run = runs[index]
        runs[index:index + 1] = [run[:point], run[point:]]
    return runs


def layer_cells(design):
    """{layer: {(col, row): glyph}} for every layer."""
    cells = {layer: {} for layer in COLOURS}
    for (col, row), writes in design.items():
        if writes[0][0] != 1:
            cells[1][col, row] = BLANK  # the outline clears what others paint
        for layer, glyph in writes:
            cells[layer][col, row] = glyph
    return cells


def fragments_of(design):
    """[(layer, col, row, bytes)] in drawing order."""
    cells = layer_cells(design)
    out = []
    for layer in sorted(COLOURS):
        mine = cells[layer]
        rows = sorted({row for (_, row) in mine})
        extra = set(rows) - set(ROW_COUNTS[layer])
        if extra:
            raise DesignError(f"layer {layer}: cells on rows {sorted(extra)}, which it does not draw")
        for row in sorted(ROW_COUNTS[layer]):
            cols = [col for (col, r) in mine if r == row]
            want = ROW_COUNTS[layer][row]
            runs = runs_of(cols)
            if len(runs) > want:
                raise DesignError(
                    f"layer {layer} row {row}: {len(runs)} runs, drawn in {want} strings: "
                    + ", ".join(f"{r[0]}-{r[-1]}" for r in runs))
            if not runs:
                raise DesignError(f"layer {layer} row {row}: no cells")
            glyph_at = lambda col, row=row: mine[col, row]
            keep = ()
            if layer == 6 and row == SHADING_BLANK_ROW:
                keep = tuple(tuple(r) for r in runs if any(glyph_at(c) == BLANK for c in r))
            for run in split_runs(runs, want, glyph_at, keep):
                out.append((layer, run[0], row, bytes(glyph_at(c) for c in run)))
    return out


# ---------------------------------------------------------------------------
# Checks
# ---------------------------------------------------------------------------

def footprint():
    cells = set()
    for row, (first, length) in EXTENTS.items():
        cells |= {(col, row) for col in range(first, first + length)}
    return cells


def check(design, frags):
    problems = []
    foot = footprint()
    if set(design) != foot:
        missing = sorted(foot - set(design))[:5]
        extra = sorted(set(design) - foot)[:5]
        problems.append(f"the design is not the footprint: missing {missing}, extra {extra}")

    by_layer = {layer: [f for f in frags if f[0] == layer] for layer in COLOURS}
    for layer, mine in by_layer.items():
        rows = [row for (_, _, row, _) in mine]
        if rows != sorted(rows):
            problems.append(f"layer {layer}: rows out of order")
        for row, want in ROW_COUNTS[layer].items():
            got = rows.count(row)
            if got != want:
                problems.append(f"layer {layer} row {row}: {got} strings, want {want}")
        for _, col, row, text in mine:
            if not 1 <= len(text) <= MAX_STRING:
                problems.append(f"layer {layer} ({col},{row}): {len(text)} bytes")
            if col + len(text) - 1 >= COLUMNS or col <= 1:
                problems.append(f"layer {layer} ({col},{row}): reaches the screen's edge")
            if any(b < 32 or b == 127 or b == ord("%") for b in text):
                problems.append(f"layer {layer} ({col},{row}): control byte or '%'")
            allowed = GLYPHS.get(layer) or ROW_GLYPHS[layer][row]
            bad = set(text) - allowed
            if bad:
                problems.append(f"layer {layer} ({col},{row}): glyphs {sorted(bad)} not allowed")
        if layer in GLYPHS:
            used = set().union(*(set(t) for (_, _, _, t) in mine))
            if used != GLYPHS[layer]:
                problems.append(f"layer {layer}: uses {sorted(used)}, want {sorted(GLYPHS[layer])}")
        if layer in ROW_GLYPHS:
            for row, want in ROW_GLYPHS[layer].items():
                used = set().union(*(set(t) for (_, _, r, t) in mine if r == row))
                if used != want:
                    problems.append(f"layer {layer} row {row}: uses {sorted(used)}, want {sorted(want)}")

    # The outline: one string a row, exactly the footprint's extent, a glyph
    # at each end and blanks inside all but the last row.
    for _, col, row, text in by_layer[1]:
        first, length = EXTENTS[row]
        if (col, len(text)) != (first, length):
            problems.append(f"outline row {row}: {col}+{len(text)}, want {first}+{length}")
        if text[0] == BLANK or text[-1] == BLANK:
            problems.append(f"outline row {row}: begins or ends with a blank")
        if (BLANK in text) != (row != LAST_ROW):
            problems.append(f"outline row {row}: blanks inside where they should not be")

    # Shading blanks: inside exactly one string of their row.
    blank_strings = [t for (_, _, r, t) in by_layer[6] if BLANK in t]
    if len(blank_strings) != 1 or any(r != SHADING_BLANK_ROW for (_, _, r, t) in by_layer[6] if BLANK in t):
        problems.append("layer 6: blanks must be inside exactly one string of row 13")
    elif blank_strings[0][0] == BLANK or blank_strings[0][-1] == BLANK:
        problems.append("layer 6: its blanks must lie inside the string")

    # Replay on a model screen.
    screen = {}
    for layer in sorted(COLOURS):
        written = set()
        for _, col, row, text in by_layer[layer]:
            for i, glyph in enumerate(text):
                cell = (col + i, row)
                if cell not in foot:
                    problems.append(f"layer {layer}: writes {cell} outside the footprint")
                if cell in written:
                    problems.append(f"layer {layer}: writes {cell} twice")
                written.add(cell)
                before = screen.get(cell)
                if layer > 1 and glyph == BLANK and before is not None and before[0] != BLANK:
                    problems.append(f"layer {layer}: a blank over the glyph at {cell}")
                screen[cell] = (glyph, COLOURS[layer])
    for cell, (glyph, (_, bg)) in screen.items():
        if glyph == BLANK and bg != 0:
            problems.append(f"{cell}: a blank on a coloured background")

    # The replay shows the design.
    for cell, writes in design.items():
        layer, glyph = writes[-1]
        if screen.get(cell) != (glyph, COLOURS[layer]):
            problems.append(f"{cell}: replay shows {screen.get(cell)}, design {(glyph, COLOURS[layer])}")
    return problems, screen


# ---------------------------------------------------------------------------
# Output
# ---------------------------------------------------------------------------

def c_literal(text):
    out = []
    for b in text:
        if 32 <= b < 127 and b not in (ord('"'), ord("\\"), ord("?")):
            out.append(chr(b))
        else:
            out.append(f"\\{b:03o}")
    return '"' + "".join(out) + '"'


LAYER_NOTES = {
    1: "The outline: the dark grey rim, and blanks over the rest of the logo\n"
       "so that the layers after it draw on black.",
    2: "Upper fill: the tops of the letters in cyan, and the cyan edges of the\n"
       "shaded rows below them.",
    3: "Upper shading: light, medium then dark shade, white on cyan, one row each.",
    4: "Upper base: the letters turn solid white above the middle.",
    5: "Lower fill: brown below the middle, and the brown edges of the shaded\n"
       "rows below it.",
    6: "Lower shading: yellow on brown.  Its blanks on row 13 join two runs of\n"
       "one string; the lower base paints over them.",
    7: "Lower base: the feet of the letters in yellow.",
}


# The colour calls before each layer's strings, in the order they are made.
# The outline's position comes first, so that its first string needs no
# gotoxy of its own.
COLOUR_STEPS = {
    1: ["textbackground(0);", "textcolor(8);"],
    2: ["textcolor(3);"],
    3: ["textcolor(15);", "textbackground(3);"],
    4: ["textbackground(0);"],
    5: ["textcolor(6);"],
    6: ["textbackground(6);", "textcolor(14);"],
    7: ["textbackground(0);"],
}

HEADER = """The logo, in seven layers of strings, one colour pair a layer.  The
picture is design/logo.txt; "tools/logo.py --update src/ahn.cpp" checks it
and writes these steps from it, so change the picture, not the steps.  A
blank inside a string falls on a cell that is blank already: it joins two
runs of a layer into one string without changing what shows."""


def emit(frags, indent="    "):
    lines = [f"{indent}// {line}" for line in HEADER.split("\n")]
    current = None
    for layer, col, row, text in frags:
        position = [f"{indent}gotoxy({col}, {row});"]
        if layer != current:
            lines.append("")
            lines.extend(f"{indent}// {note}" for note in LAYER_NOTES[layer].split("\n"))
            steps = [f"{indent}{step}" for step in COLOUR_STEPS[layer]]
            if layer == 1:
                lines.extend(position + steps)
                position = []
            else:
                lines.extend(steps)
            current = layer
        lines.extend(position)
        lines.append(f"{indent}cprintf({c_literal(text)});")
    return "\n".join(lines) + "\n"


# The steps stand between these two comments in draw_ahn(); update()
# replaces what is between them and nothing else.
BEGIN_MARKER = "    // logo steps: begin (tools/logo.py writes from here)\n"
END_MARKER = "    // logo steps: end\n"


def update(path, frags):
    with open(path, encoding="utf-8") as f:
        source = f.read()
    begin = source.find(BEGIN_MARKER)
    end = source.find(END_MARKER, begin + 1)
    if begin < 0 or end < 0:
        raise DesignError(f"{path}: the logo step markers were not found")
    source = source[:begin + len(BEGIN_MARKER)] + emit(frags) + source[end:]
    with open(path, "w", encoding="utf-8") as f:
        f.write(source)


ANSI = [0, 4, 2, 6, 1, 5, 3, 7]


def preview(screen, plain=False):
    out = []
    for row in range(1, PROMPT_Y + 1):
        line = []
        for col in range(1, COLUMNS + 1):
            glyph, (fg, bg) = screen.get((col, row), (BLANK, (7, 0)))
            ch = CP437_TO_UNICODE.get(glyph, chr(glyph))
            if plain:
                line.append(ch)
            else:
                f = (90 if fg & 8 else 30) + ANSI[fg & 7]
                line.append(f"\x1b[{f};{40 + ANSI[bg]}m{ch}")
        out.append("".join(line).rstrip() + ("" if plain else "\x1b[0m"))
    return "\n".join(out)


PALETTE = [
    (0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170),
    (170, 85, 0), (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85),
    (85, 255, 255), (255, 85, 85), (255, 85, 255), (255, 255, 85), (255, 255, 255),
]


def glyph_pixels(glyph):
    """8x16 on/off rows of a glyph, as the VGA font draws it."""
    if glyph == BLANK:
        rows = [0] * 16
    elif glyph == 219:
        rows = [0xFF] * 16
    elif glyph == 223:
        rows = [0xFF] * 8 + [0] * 8
    elif glyph == 220:
        rows = [0] * 8 + [0xFF] * 8
    elif glyph == 221:
        rows = [0xF0] * 16
    elif glyph == 222:
        rows = [0x0F] * 16
    elif glyph == SQUARE:
        rows = [0] * 4 + [0x7E] * 7 + [0] * 5
    elif glyph == LIGHT:
        rows = [0x22, 0x88] * 8
    elif glyph == MEDIUM:
        rows = [0x55, 0xAA] * 8
    elif glyph == DARK:
        rows = [0xDD, 0x77] * 8
    elif chr(glyph) in LETTERS:
        rows = [0] * 4 + [int(bits + "0", 2) for bits in LETTERS[chr(glyph)]] + [0] * 5
    else:
        raise ValueError(glyph)
    return [[(r >> (7 - x)) & 1 for x in range(8)] for r in rows]


# The prompt's letters, 7 rows of 7 pixels, enough to read it in a picture.
LETTERS = {
    "P": ["1111110", "1100011", "1100011", "1111110", "1100000", "1100000", "1100000"],
    "r": ["0000000", "0000000", "1101110", "0111011", "0110000", "0110000", "1111000"],
    "E": ["1111111", "1100000", "1100000", "1111110", "1100000", "1100000", "1111111"],
    "s": ["0000000", "0000000", "0111110", "1100000", "0111110", "0000011", "1111110"],
    "A": ["0011100", "0110110", "1100011", "1100011", "1111111", "1100011", "1100011"],
    "K": ["1100011", "1100110", "1101100", "1111000", "1101100", "1100110", "1100011"],
    "e": ["0000000", "0000000", "0111110", "1100011", "1111111", "1100000", "0111110"],
    "Y": ["1100011", "1100011", "0110110", "0011100", "0011100", "0011100", "0111110"],
    "!": ["0011000", "0011000", "0011000", "0011000", "0011000", "0000000", "0011000"],
}


def png(screen, path, scale=1, rows=(1, 21)):
    width, height = COLUMNS * 8 * scale, (rows[1] - rows[0] + 1) * 16 * scale
    raw = bytearray()
    for row in range(rows[0], rows[1] + 1):
        cells = [screen.get((col, row), (BLANK, (7, 0))) for col in range(1, COLUMNS + 1)]
        bitmaps = [glyph_pixels(g) for g, _ in cells]
        for y in range(16):
            line = bytearray()
            for (glyph, (fg, bg)), bits in zip(cells, bitmaps):
                for x in range(8):
                    line += bytes(PALETTE[fg if bits[y][x] else bg]) * scale
            for _ in range(scale):
                raw += b"\0" + line
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        f.write(chunk(b"IEND", b""))


PROMPT = [("PrE", 1), ("ss A", 9), (" KeY!", 11)]


def with_prompt(screen):
    """The logo with the prompt under it, as the page shows them."""
    screen = dict(screen)
    col = PROMPT_X
    for text, fg in PROMPT:
        for ch in text:
            screen[col, PROMPT_Y] = (ord(ch), (fg, 0))
            col += 1
    return screen


def figures(frags):
    lines = []
    for layer in sorted(COLOURS):
        mine = [t for (l, _, _, t) in frags if l == layer]
        cells = sum(len(t) for t in mine)
        blanks = sum(t.count(BLANK) for t in mine)
        used = set().union(*(set(t) for t in mine))
        unused = sorted((GLYPHS.get(layer) or set()) - used)
        lines.append(f"layer {layer}: {len(mine)} strings, {cells} cells, "
                     f"{cells - blanks} glyphs, {blanks} blanks"
                     + (f"; glyphs of its set it does not use: {unused}" if unused else ""))
    total = sum(len(t) for (_, _, _, t) in frags)
    blanks = sum(t.count(BLANK) for (_, _, _, t) in frags)
    lines.append(f"all: {len(frags)} strings, {total} cells, {total - blanks} glyphs, {blanks} blanks")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--design", default=os.path.join(ROOT, "design", "logo.txt"))
    parser.add_argument("--layers", default=os.path.join(ROOT, "design", "logo-layers.txt"))
    parser.add_argument("--check", action="store_true",
                        help="only check the design (every command checks first)")
    parser.add_argument("--emit", action="store_true")
    parser.add_argument("--update", metavar="FILE")
    parser.add_argument("--preview", action="store_true")
    parser.add_argument("--plain", action="store_true", help="print the logo without colours")
    parser.add_argument("--png", metavar="FILE")
    parser.add_argument("--scale", type=int, default=2, help="pixels a PNG pixel (default 2)")
    parser.add_argument("--figures", action="store_true")
    args = parser.parse_args()

    try:
        design = read_design(args.design, args.layers)
    except DesignError as e:
        print(f"logo: {e}", file=sys.stderr)
        return 1
    try:
        frags = fragments_of(design)
        problems, screen = check(design, frags)
    except DesignError as e:
        # Still draw the design, so that it can be looked at while it is wrong.
        frags, problems = [], [str(e)]
        screen = {cell: (w[-1][1], COLOURS[w[-1][0]]) for cell, w in design.items()}
    for p in problems:
        print(f"logo: {p}", file=sys.stderr)
    shown = with_prompt(screen)
    if args.preview:
        print(preview(shown))
    if args.plain:
        print(preview(shown, plain=True))
    if args.png:
        png(shown, args.png, args.scale)
    if args.figures:
        print(figures(frags))
    if problems:
        return 1
    if args.emit:
        sys.stdout.write(emit(frags))
    if args.update:
        update(args.update, frags)
    return 0


if __name__ == "__main__":
    sys.exit(main())
