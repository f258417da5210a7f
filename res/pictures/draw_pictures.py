#!/usr/bin/env python3
"""Draws the status server's pictures from simple shapes.

Writes, beside this script:
  xpm/*.xpm          one XPM file per picture (status pictures, button faces,
                     tray icons in 32 x 32 and 16 x 16);
  pictures.cpp       the tables that embed those files in the program;
  contact_sheet.png  every picture enlarged, with its number, for review;
  icons/*.png        the window icon (110) for the desktop's icon theme, in
                     16, 32, 48 and 256 pixels (installed in hicolor).

Run by hand after changing a drawing: python3 res/pictures/draw_pictures.py
Python 3 standard library only.
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# ---------------------------------------------------------------------------
# Drawing kit: the 16 classic VGA colours plus transparency, and a canvas
# with a few shapes. Coordinates are pixel centres; spans are inclusive.
# ---------------------------------------------------------------------------

PALETTE = {  # key: (XPM character, red, green, blue)
    'k': (0, 0, 0),          # black
    'r': (128, 0, 0),        # dark red
    'g': (0, 128, 0),        # dark green
    'o': (128, 128, 0),      # olive
    'n': (0, 0, 128),        # navy
    'p': (128, 0, 128),      # purple
    't': (0, 128, 128),      # teal
    's': (192, 192, 192),    # light grey
    'd': (128, 128, 128),    # dark grey
    'R': (255, 0, 0),        # red
    'G': (0, 255, 0),        # green
    'Y': (255, 255, 0),      # yellow
    'B': (0, 0, 255),        # blue
    'M': (255, 0, 255),      # magenta
    'C': (0, 255, 255),      # cyan
    'w': (255, 255, 255),    # white
}
CLEAR = '.'  # transparent (icons only)
PALETTE_ORDER = 'krgontsdRGYBMCw'


class Canvas:
    """A small picture of palette keys; drawing outside it is clipped."""

    def __init__(self, width, height, background):
        self.width = width
        self.height = height
        self.rows = [[background] * width for _ in range(height)]

    def pixel(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.rows[y][x] = colour

    def fill(self, x0, y0, x1, y1, colour):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.pixel(x, y, colour)

    def hline(self, x0, x1, y, colour):
        self.fill(min(x0, x1), y, max(x0, x1), y, colour)

    def vline(self, x, y0, y1, colour):
        self.fill(x, min(y0, y1), x, max(y0, y1), colour)

    def rect(self, x0, y0, x1, y1, colour):
        self.hline(x0, x1, y0, colour)
        self.hline(x0, x1, y1, colour)
        self.vline(x0, y0, y1, colour)
        self.vline(x1, y0, y1, colour)

    def box(self, x0, y0, x1, y1, fill, outline='k'):
        self.fill(x0, y0, x1, y1, fill)
        self.rect(x0, y0, x1, y1, outline)

    def stroke(self, x0, y0, x1, y1, radius, colour):
        """A thick line: every pixel within `radius` of the segment."""
        lx, ly = x1 - x0, y1 - y0
        length2 = lx * lx + ly * ly
        for y in range(int(min(y0, y1) - radius) - 1, int(max(y0, y1) + radius) + 2):
            for x in range(int(min(x0, x1) - radius) - 1, int(max(x0, x1) + radius) + 2):
                t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - x0) * lx + (y - y0) * ly) / length2))
                if math.hypot(x - x0 - t * lx, y - y0 - t * ly) <= radius:
                    self.pixel(x, y, colour)

    def disc(self, cx, cy, radius, colour):
        self.stroke(cx, cy, cx, cy, radius, colour)

    def polygon(self, points, colour):
        """Fills the pixels whose centres lie inside the polygon."""
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        for y in range(int(min(ys)), int(math.ceil(max(ys))) + 1):
            for x in range(int(min(xs)), int(math.ceil(max(xs))) + 1):
                if _inside(points, x, y):
                    self.pixel(x, y, colour)

    def polygon_rim(self, points, colour, rim):
        """A filled polygon with a 1-pixel rim of another colour around it."""
        for dx, dy in ((-1, -1), (0, -1), (1, -1), (-1, 0), (1, 0), (-1, 1), (0, 1), (1, 1)):
            self.polygon([(x + dx, y + dy) for x, y in points], rim)
        self.polygon(points, colour)

    def stamp(self, x, y, rows):
        """Copies a little pattern of palette keys; '.' leaves the pixel
        alone."""
        for dy, row in enumerate(rows):
            for dx, key in enumerate(row):
                if key != CLEAR:
                    self.pixel(x + dx, y + dy, key)

    def recolour(self, mapping):
        for row in self.rows:
            for i, key in enumerate(row):
                row[i] = mapping.get(key, key)


def _inside(points, x, y):
    inside = False
    j = len(points) - 1
    for i, (xi, yi) in enumerate(points):
        xj, yj = points[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


# ---------------------------------------------------------------------------
# Shapes shared by the pictures
# ---------------------------------------------------------------------------

def text_lines(c, x0, x1, rows, colour, clip=(0, 99)):
    """Lines of 'print' on a page, each a little shorter or longer."""
    for i, y in enumerate(rows):
        if clip[0] <= y <= clip[1]:
            shorten = (0, 2, 1, 3)[i % 4]
            c.hline(x0, x1 - shorten, y, colour)


def page(c, x0, y0, x1, y1, lines=(), line_colour='d', clip=(0, 99)):
    """A sheet seen from the front, with lines of print at `lines` rows
    (only those within `clip`)."""
    c.box(x0, y0, x1, y1, 'w')
    text_lines(c, x0 + 2, x1 - 2, lines, line_colour, clip)


def red_cross(c, x0, y0, x1, y1, radius):
    """A bold red X from corner to corner, with a dark red rim when there is
    room for one."""
    layers = (('r', radius + 1), ('R', radius)) if radius > 1 else (('R', radius),)
    for colour, r in layers:
        c.stroke(x0, y0, x1, y1, r, colour)
        c.stroke(x1, y0, x0, y1, r, colour)


def exclamation(c, x, top, bottom, width):
    """A red exclamation mark with a black rim: a bar tapering downwards and
    a dot. `x` is the left column of the bar's widest row."""
    bar_end = bottom - width - 2
    dot_top = bottom - width + 1
    for colour, grow in (('k', 1), ('R', 0)):
        c.polygon([(x - grow - 0.5, top - grow - 0.5), (x + width - 1 + grow + 0.5, top - grow - 0.5),
                   (x + width - 1.5 + grow, bar_end + grow + 0.5), (x + 0.5 - grow, bar_end + grow + 0.5)],
                  colour)
        c.fill(x - grow, dot_top - grow, x + width - 1 + grow, bottom + grow, colour)
    if width > 3:
        c.vline(x, top, bar_end - 2, 'w')


# ---------------------------------------------------------------------------
# The unit (fax machine with a handset on its side and a paper feeder), the
# printer, the page for scanning, the in-tray with received pages, the fax
# page in its holder. Each comes in 32 x 32 and 16 x 16.
# ---------------------------------------------------------------------------

def unit32(c, paper_top=3, screen='on'):
    """The multifunction unit. The document in the feeder has its top edge
    at `paper_top` (None: no document); its print moves with it."""
    # feeder at the back, the document standing in it
    c.box(10, 8, 25, 13, 's')
    c.hline(11, 24, 9, 'w')
    if paper_top is not None and paper_top < 13:
        lines = [paper_top + 2 + 2 * i for i in range(5)]
        page(c, 13, paper_top, 22, 14, lines, clip=(paper_top + 2, 11))
    # top face with the paper slot
    c.box(8, 12, 30, 16, 's')
    c.hline(9, 29, 13, 'w')
    c.hline(12, 23, 14, 'k')
    # front face
    c.box(8, 16, 30, 27, 's')
    c.hline(9, 29, 17, 'w')
    c.hline(9, 29, 26, 'd')
    c.vline(29, 17, 26, 'd')
    # printed output slot and lamp
    c.hline(10, 17, 20, 'k')
    c.hline(11, 16, 21, 'd')
    c.pixel(11, 24, 'G')
    c.pixel(12, 24, 'g')
    # screen and keys
    screen32(c, 19, 18, 27, 22, screen)
    for x in (20, 23, 26):
        c.hline(x, x + 1, 24, 'd')
    # cradle on the left side, the handset lying in it
    c.box(5, 13, 8, 26, 'd')
    c.vline(7, 14, 25, 's')
    handset32(c)


def screen32(c, x0, y0, x1, y1, mode):
    """The unit's screen: lit, or dark with a green wave when quiet."""
    if mode == 'quiet':
        c.box(x0, y0, x1, y1, 'k')
        c.stamp(x0 + 1, y0 + 1, [
            '..G...G',
            '.G.G.G.',
            'G...G..',
        ][:y1 - y0 - 1])
    else:
        c.box(x0, y0, x1, y1, 't')
        c.hline(x0 + 2, x1 - 3, y0 + 2, 'C')


def handset32(c):
    """The handset seen from the side, earpiece up, cups towards the unit."""
    c.stamp(0, 10, [
        '.kkkk..',
        'kdddkk.',
        'kdsdddk',
        'kdsdddk',
        'kddkkkk',
        'kddk...',
        'kddk...',
        'kddk...',
        'kddk...',
        'kddk...',
        'kddk...',
        'kddk...',
        'kddkkkk',
        'kdsdddk',
        'kdsdddk',
        'kdddkk.',
        '.kkkk..',
    ])
    # the coiled cord from the mouthpiece to the unit
    c.stamp(1, 27, [
        'k.......k',
        '.k.k.k.k.',
        '..k.k.k..',
    ])


def unit16(c, paper_top=0, screen='on'):
    """The unit in 16 x 16: feeder, handset and screen only."""
    if paper_top is not None and paper_top < 6:
        page(c, 6, paper_top, 11, 7, [paper_top + 2, paper_top + 4], clip=(paper_top + 2, 5))
    c.box(4, 6, 15, 14, 's')
    c.hline(5, 14, 7, 'w')
    c.hline(5, 14, 13, 'd')
    c.hline(5, 8, 10, 'k')
    c.pixel(5, 12, 'G')
    if screen == 'quiet':
        c.box(10, 9, 14, 12, 'k')
        c.stamp(11, 10, ['.G.', 'G.G'])
    else:
        c.box(10, 9, 14, 12, 't')
        c.hline(11, 12, 10, 'C')
    c.stamp(0, 5, [
        '.kk.',
        'kddk',
        'kdkk',
        'kdk.',
        'kdk.',
        'kdk.',
        'kdk.',
        'kdkk',
        'kddk',
        '.kk.',
    ])


def printer32(c, in_top, out_bottom):
    """The printer with a sheet passing through: a blank sheet in the feeder
    with its top edge at `in_top` (None: gone) and the printed sheet hanging
    out of the front slot down to `out_bottom` (None: not out yet)."""
    c.box(8, 5, 23, 11, 's')
    c.hline(9, 22, 6, 'w')
    if in_top is not None:
        page(c, 10, in_top, 21, 12)
    c.box(2, 10, 29, 13, 's')
    c.hline(3, 28, 11, 'w')
    c.hline(10, 21, 12, 'k')
    c.box(2, 13, 29, 24, 's')
    c.hline(3, 28, 14, 'w')
    c.hline(3, 28, 23, 'd')
    c.vline(28, 14, 23, 'd')
    c.hline(23, 24, 16, 'd')
    c.pixel(26, 16, 'G')
    c.pixel(27, 16, 'g')
    c.hline(7, 24, 18, 'k')
    c.polygon([(4.5, 24.5), (27.5, 24.5), (29.5, 29.5), (2.5, 29.5)], 'd')
    c.hline(3, 29, 30, 'k')
    c.hline(5, 26, 25, 'k')
    if out_bottom is not None:
        lines = [y for y in range(out_bottom - 2, 19, -2)]
        page(c, 9, 18, 22, out_bottom, lines, line_colour='k', clip=(19, 31))


def printer16(c, in_top, out_bottom):
    """The printer in 16 x 16, its sheets as in printer32."""
    if in_top is not None:
        page(c, 5, in_top, 10, 6)
    c.box(1, 5, 14, 11, 's')
    c.hline(2, 13, 6, 'w')
    c.hline(2, 13, 10, 'd')
    c.pixel(12, 7, 'G')
    c.hline(3, 12, 8, 'k')
    c.polygon([(2.5, 11.5), (13.5, 11.5), (14.5, 14.5), (1.5, 14.5)], 'd')
    c.hline(1, 14, 15, 'k')
    if out_bottom is not None:
        lines = [y for y in range(out_bottom - 2, 8, -2)]
        page(c, 4, 8, 11, out_bottom, lines, line_colour='k', clip=(9, 15))


def scan32(c, bar):
    """A printed page with the scanning bar at row `bar` (top of the bar)."""
    c.polygon([(5.5, 0.5), (20.5, 0.5), (26.5, 6.5), (26.5, 31.5), (5.5, 31.5)], 'k')
    c.polygon([(6.5, 1.5), (20.5, 1.5), (25.5, 6.5), (25.5, 30.5), (6.5, 30.5)], 'w')
    c.stamp(20, 1, ['k.....', 'kk....', 'ksk...', 'kssk..', 'ksssk.', 'kkkkkk'])
    c.fill(9, 4, 17, 5, 'k')
    text_lines(c, 9, 23, [9, 11, 13], 'd')
    c.box(9, 16, 16, 22, 'C', 'n')
    c.polygon([(9.5, 22.5), (12.5, 18.5), (16.5, 22.5)], 'g')
    c.pixel(14, 18, 'Y')
    text_lines(c, 18, 23, [17, 19, 21], 'd')
    text_lines(c, 9, 23, [25, 27], 'd')
    scan_bar(c, 2, 29, bar)


def scan_bar(c, x0, x1, y):
    """The lamp of the scanner: two bright rows with a dark trail above."""
    c.hline(x0 + 1, x1 - 1, y - 1, 'g')
    c.fill(x0, y, x1, y + 1, 'G')
    c.vline(x0, y, y + 1, 'g')
    c.vline(x1, y, y + 1, 'g')


def scan16(c, bar):
    """The scanned page in 16 x 16 with a 1-row scanning bar."""
    c.polygon([(2.5, -0.5), (10.5, -0.5), (13.5, 2.5), (13.5, 15.5), (2.5, 15.5)], 'k')
    c.polygon([(3.5, 0.5), (10.5, 0.5), (12.5, 2.5), (12.5, 14.5), (3.5, 14.5)], 'w')
    c.stamp(10, 0, ['k..', 'kk.', 'kkk'])
    c.hline(5, 8, 2, 'k')
    text_lines(c, 5, 11, [4, 6, 8, 10, 12], 'd')
    c.hline(1, 14, bar, 'G')
    c.pixel(1, bar, 'g')
    c.pixel(14, bar, 'g')
    if bar > 0:
        c.hline(2, 13, bar - 1, 'g')


def in_tray32(c):
    """The in-tray holding a stack of received pages."""
    page(c, 12, 2, 27, 22)
    page(c, 9, 4, 24, 22)
    page(c, 6, 6, 21, 22, [11, 13, 15, 17, 19])
    c.fill(8, 8, 13, 9, 'k')
    c.polygon_rim([(1, 18), (30, 18), (28, 28), (3, 28)], 'd', 'k')
    c.hline(2, 29, 19, 's')
    c.hline(11, 20, 23, 'k')
    c.hline(12, 19, 24, 's')


def in_tray16(c):
    """The in-tray in 16 x 16: two pages in it."""
    page(c, 6, 0, 14, 11)
    page(c, 3, 2, 11, 11, [4, 6, 8])
    c.polygon([(0.5, 9.5), (15.5, 9.5), (14.5, 14.5), (1.5, 14.5)], 'k')
    c.polygon([(1.5, 10.5), (14.5, 10.5), (13.5, 13.5), (2.5, 13.5)], 'd')
    c.hline(2, 13, 10, 's')


def fax_page32(c):
    """A fax page standing in its holder."""
    page(c, 4, 1, 19, 26, [8, 10, 12, 14, 16, 18, 20])
    c.fill(6, 3, 11, 5, 'k')
    c.hline(13, 17, 4, 'd')
    c.polygon([(1.5, 22.5), (22.5, 22.5), (20.5, 29.5), (3.5, 29.5)], 'k')
    c.polygon([(2.5, 23.5), (21.5, 23.5), (19.5, 28.5), (4.5, 28.5)], 'd')
    c.hline(3, 20, 24, 's')


def fax_page16(c):
    """The fax page in its holder in 16 x 16."""
    page(c, 2, 0, 10, 13, [4, 6, 8, 10])
    c.hline(4, 6, 2, 'k')
    c.polygon([(0.5, 11.5), (12.5, 11.5), (11.5, 15.5), (1.5, 15.5)], 'k')
    c.hline(2, 10, 12, 's')
    c.fill(3, 13, 9, 14, 'd')


def magnifier32(c):
    c.stroke(22, 22, 28, 28, 2.0, 'k')
    c.stroke(23, 23, 28, 28, 1.2, 'n')
    c.disc(18, 17, 6.6, 'k')
    c.disc(18, 17, 5.6, 'B')
    c.disc(18, 17, 3.7, 'C')
    c.stamp(16, 15, ['ww', 'w.'])


def magnifier16(c):
    c.stroke(11, 11, 14, 14, 1.2, 'k')
    c.disc(9, 8, 3.7, 'k')
    c.disc(9, 8, 2.8, 'B')
    c.disc(9, 8, 1.6, 'C')
    c.pixel(8, 7, 'w')


def red_arrow32(c):
    c.polygon_rim([(12.5, 15.5), (21.5, 15.5), (21.5, 10.5), (30, 19), (21.5, 27.5), (21.5, 22.5),
                   (12.5, 22.5)], 'R', 'r')


def red_arrow16(c):
    c.stamp(6, 6, [
        '.....r...',
        '.....Rr..',
        'rrrrrRRr.',
        'rRRRRRRRr',
        'rrrrrRRr.',
        '.....Rr..',
        '.....r...',
    ])


# ---------------------------------------------------------------------------
# The pictures by number
# ---------------------------------------------------------------------------

SIZE = 32
SMALL = 16
WHITE_BACKGROUND = 'w'

# Positions of the moving paper over the seven frames of an animation.
SINK_TOPS = [1, 3, 5, 7, 9, 11, 13]          # document sinking into the fax
RISE_TOPS = [11, 9, 7, 5, 3, 1, 1]            # page rising out of the fax
PRINT_IN = [1, 3, 5, 7, 9, 11, None]          # blank sheet entering the printer
PRINT_OUT = [None, 20, 22, 24, 26, 28, 30]    # printed sheet leaving it
SCAN_BARS = [2, 6, 10, 14, 18, 22, 26]
SINK_TOPS16 = [0, 1, 2, 3, 4, None, None]
RISE_TOPS16 = [4, 3, 2, 1, 0, 0, 0]
PRINT_IN16 = [0, 1, 2, 3, None, None, None]
PRINT_OUT16 = [None, None, 10, 11, 12, 13, 15]
SCAN_BARS16 = [1, 3, 5, 7, 9, 11, 13]

# The tray icon numbers of the four seven-frame animations, first to last.
SCANNING_ICONS = (125, 144, 176, 177, 178, 179, 180)
PRINTING_ICONS = (181, 182, 183, 184, 185, 186, 187)
SENDING_ICONS = (167, 168, 169, 170, 171, 172, 173)
RECEIVING_ICONS = (191, 192, 193, 194, 195, 196, 197)


def drawn(size, background, draw, *args, **kwargs):
    c = Canvas(size, size, background)
    draw(c, *args, **kwargs)
    return c


def warning(unit, size):
    def draw(c):
        unit(c)
        m = size // 16
        red_cross(c, 2 * m, 2 * m, size - 1 - 2 * m, size - 1 - 2 * m, 1.3 if size == SIZE else 0.75)
    return draw


def attention(unit, size):
    def draw(c):
        unit(c)
        if size == SIZE:
            exclamation(c, 26, 2, 29, 5)
        else:
            exclamation(c, 12, 1, 14, 3)
    return draw


def grey(draw):
    """The same drawing with black turned dark grey and dark grey light grey."""
    def draw_grey(c):
        draw(c)
        c.recolour({'k': 'd', 'd': 's'})
    return draw_grey


def status_pictures():
    """(number, canvas) for every status picture, opaque."""
    bg = WHITE_BACKGROUND
    pics = [
        (11, drawn(SIZE, bg, warning(unit32, SIZE))),
        (12, drawn(SIZE, bg, unit32)),
        (21, drawn(SIZE, bg, attention(unit32, SIZE))),
        (22, drawn(SIZE, bg, unit32)),
        (31, drawn(SIZE, bg, unit32, screen='quiet')),
    ]
    for i in range(7):
        pics.append((41 + i, drawn(SIZE, bg, scan32, SCAN_BARS[i])))
        pics.append((51 + i, drawn(SIZE, bg, printer32, PRINT_IN[i], PRINT_OUT[i])))
        pics.append((61 + i, drawn(SIZE, bg, unit32, paper_top=SINK_TOPS[i])))
        pics.append((71 + i, drawn(SIZE, bg, unit32, paper_top=RISE_TOPS[i])))
    pics.append((213, drawn(SIZE, bg, in_tray32)))
    pics.append((214, drawn(SIZE, bg, grey(in_tray32))))
    return sorted(pics)


def button_face(glyph, x):
    """An up face of a caption button: raised 3-D edges, glyph at column x."""
    c = Canvas(13, 11, 's')
    c.hline(0, 11, 0, 'w')
    c.vline(0, 0, 9, 'w')
    c.hline(1, 11, 9, 'd')
    c.vline(11, 1, 9, 'd')
    c.hline(0, 12, 10, 'k')
    c.vline(12, 0, 10, 'k')
    c.stamp(x, 2, glyph)
    return c


GLYPH_M = [
    'kk...kk',
    'kkk.kkk',
    'kkkkkkk',
    'kk.k.kk',
    'kk...kk',
    'kk...kk',
]
GLYPH_BAR = [
    '.....',
    '.....',
    '.....',
    '.....',
    'kkkkk',
    'kkkkk',
]
GLYPH_CROSS = [
    'kk..kk',
    '.kkkk.',
    '..kk..',
    '..kk..',
    '.kkkk.',
    'kk..kk',
]


def button_faces():
    """(name, canvas) for the six button faces, opaque."""
    down = Canvas(14, 12, 's')
    return [
        ('MANUP', button_face(GLYPH_M, 2)),
        ('MANDOWN', down),
        ('MINUP', button_face(GLYPH_BAR, 3)),
        ('MINDOWN', down),
        ('CLOSEUP', button_face(GLYPH_CROSS, 3)),
        ('CLOSEDOWN', down),
    ]


def icon(draw32, draw16):
    return drawn(SIZE, CLEAR, draw32), drawn(SMALL, CLEAR, draw16)


def with_mark(base, mark):
    def draw(c):
        base(c)
        mark(c)
    return draw


def bind(draw, *args, **kwargs):
    """A drawing with its arguments after the canvas filled in."""
    return lambda c: draw(c, *args, **kwargs)


def icons():
    """(number, 32 x 32 canvas, 16 x 16 canvas) for every tray icon,
    transparent around the drawing."""
    result = [
        (110, *icon(bind(unit32, screen='quiet'), bind(unit16, screen='quiet'))),
        (189, *icon(unit32, unit16)),
        (190, *icon(warning(unit32, SIZE), warning(unit16, SMALL))),
        (145, *icon(attention(unit32, SIZE), attention(unit16, SMALL))),
        (215, *icon(in_tray32, in_tray16)),
        (216, *icon(grey(in_tray32), grey(in_tray16))),
        (220, *icon(with_mark(fax_page32, magnifier32), with_mark(fax_page16, magnifier16))),
        (221, *icon(with_mark(fax_page32, red_arrow32), with_mark(fax_page16, red_arrow16))),
        (222, *icon(with_mark(fax_page32, lambda c: exclamation(c, 23, 3, 28, 5)),
                    with_mark(fax_page16, lambda c: exclamation(c, 12, 1, 15, 3)))),
    ]
    for i in range(7):
        result.append((SCANNING_ICONS[i], *icon(bind(scan32, SCAN_BARS[i]),
                                                bind(scan16, SCAN_BARS16[i]))))
        result.append((PRINTING_ICONS[i], *icon(bind(printer32, PRINT_IN[i], PRINT_OUT[i]),
                                                bind(printer16, PRINT_IN16[i], PRINT_OUT16[i]))))
        result.append((SENDING_ICONS[i], *icon(bind(unit32, paper_top=SINK_TOPS[i]),
                                               bind(unit16, paper_top=SINK_TOPS16[i]))))
        result.append((RECEIVING_ICONS[i], *icon(bind(unit32, paper_top=RISE_TOPS[i]),
                                                 bind(unit16, paper_top=RISE_TOPS16[i]))))
    return sorted(result, key=lambda item: item[0])


# ---------------------------------------------------------------------------
# Writers: XPM files, the C++ table, the contact sheet
# ---------------------------------------------------------------------------

def xpm_text(array_name, canvas):
    used = [key for key in PALETTE_ORDER + CLEAR if any(key in row for row in canvas.rows)]
    lines = ['/* XPM */', 'static const char* const %s[] = {' % array_name,
             '"%d %d %d 1",' % (canvas.width, canvas.height, len(used))]
    for key in used:
        value = 'None' if key == CLEAR else '#%02X%02X%02X' % PALETTE[key]
        lines.append('"%s c %s",' % (key, value))
    for i, row in enumerate(canvas.rows):
        lines.append('"%s"%s' % (''.join(row), ',' if i + 1 < canvas.height else ''))
    lines.append('};')
    return '\n'.join(lines) + '\n'


def write(path, text):
    with open(path, 'w', encoding='ascii', newline='\n') as f:
        f.write(text)


CPP_HEAD = """\
// The status server's pictures compiled in: the status window's pictures and
// button faces, and the tray icons. Written by draw_pictures.py together
// with the files in xpm/ that it includes; change the drawing there and run
// it again rather than editing this file.
#include "pictures.h"

namespace {

"""

CPP_TAIL = """\
}  // namespace

std::span<const BitmapResource> KestravonBitmaps() { return kBitmaps; }

std::span<const IconResource> KestravonIcons() { return kIcons; }
"""


def cpp_text(statuses, buttons, icon_list):
    out = [CPP_HEAD]
    for number, _ in statuses:
        out.append('#include "xpm/status_%d.xpm"\n' % number)
    for name, _ in buttons:
        out.append('#include "xpm/button_%s.xpm"\n' % name)
    for number, _, _ in icon_list:
        out.append('#include "xpm/icon_%d_32.xpm"\n#include "xpm/icon_%d_16.xpm"\n' % (number, number))
    out.append('\n// Status pictures by number (no name); button faces by name (no number).\n')
    out.append('constexpr BitmapResource kBitmaps[] = {\n')
    for number, _ in statuses:
        out.append('    {%d, nullptr, kv_status_%d},\n' % (number, number))
    for name, _ in buttons:
        out.append('    {0, "%s", kv_button_%s},\n' % (name, name))
    out.append('};\n\n// Tray icons by number, each in 32 x 32 and 16 x 16.\n')
    out.append('constexpr IconResource kIcons[] = {\n')
    for number, _, _ in icon_list:
        out.append('    {%d, kv_icon_%d_32, kv_icon_%d_16},\n' % (number, number, number))
    out.append('};\n\n')
    out.append(CPP_TAIL)
    return ''.join(out)


def png_bytes(width, height, rgb_rows, alpha=False):
    """A plain 8-bit RGB PNG of rows of (r, g, b) tuples, or RGBA of rows of
    (r, g, b, a) tuples."""
    raw = b''.join(b'\x00' + bytes(v for px in row for v in px) for row in rgb_rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack('>IIBBBBB', width, height, 8, 6 if alpha else 2, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(raw, 9))
            + chunk(b'IEND', b''))


# A 3 x 5 font (M and W 5 wide) for the labels of the contact sheet.
FONT = {
    '0': ['###', '#.#', '#.#', '#.#', '###'], '1': ['.#.', '##.', '.#.', '.#.', '###'],
    '2': ['###', '..#', '###', '#..', '###'], '3': ['###', '..#', '.##', '..#', '###'],
    '4': ['#.#', '#.#', '###', '..#', '..#'], '5': ['###', '#..', '###', '..#', '###'],
    '6': ['###', '#..', '###', '#.#', '###'], '7': ['###', '..#', '.#.', '.#.', '.#.'],
    '8': ['###', '#.#', '###', '#.#', '###'], '9': ['###', '#.#', '###', '..#', '###'],
    'A': ['.#.', '#.#', '###', '#.#', '#.#'], 'B': ['##.', '#.#', '##.', '#.#', '##.'],
    'C': ['###', '#..', '#..', '#..', '###'], 'D': ['##.', '#.#', '#.#', '#.#', '##.'],
    'E': ['###', '#..', '##.', '#..', '###'], 'F': ['###', '#..', '##.', '#..', '#..'],
    'G': ['###', '#..', '#.#', '#.#', '###'], 'H': ['#.#', '#.#', '###', '#.#', '#.#'],
    'I': ['###', '.#.', '.#.', '.#.', '###'], 'K': ['#.#', '#.#', '##.', '#.#', '#.#'],
    'L': ['#..', '#..', '#..', '#..', '###'], 'M': ['#...#', '##.##', '#.#.#', '#...#', '#...#'],
    'N': ['#..#', '##.#', '#.##', '#..#', '#..#'], 'O': ['###', '#.#', '#.#', '#.#', '###'],
    'P': ['###', '#.#', '###', '#..', '#..'], 'R': ['##.', '#.#', '##.', '#.#', '#.#'],
    'S': ['###', '#..', '###', '..#', '###'], 'T': ['###', '.#.', '.#.', '.#.', '.#.'],
    'U': ['#.#', '#.#', '#.#', '#.#', '###'], 'V': ['#.#', '#.#', '#.#', '#.#', '.#.'],
    'W': ['#...#', '#...#', '#.#.#', '##.##', '#...#'], 'X': ['#.#', '#.#', '.#.', '#.#', '#.#'],
    'Y': ['#.#', '#.#', '.#.', '.#.', '.#.'], ' ': ['.', '.', '.', '.', '.'],
    '/': ['..#', '..#', '.#.', '#..', '#..'], '-': ['...', '...', '###', '...', '...'],
    'x': ['...', '#.#', '.#.', '#.#', '...'],
}


class Sheet:
    """The contact sheet: an RGB image with pictures pasted in."""

    def __init__(self, width, height, colour):
        self.width, self.height = width, height
        self.px = [[colour] * width for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.px[y][x] = colour

    def fill(self, x, y, w, h, colour):
        for yy in range(y, y + h):
            for xx in range(x, x + w):
                self.put(xx, yy, colour)

    def paste(self, canvas, x, y, scale, backdrop=None):
        """Pastes `canvas` enlarged; transparent pixels show `backdrop(i, j)`."""
        for j in range(canvas.height * scale):
            for i in range(canvas.width * scale):
                key = canvas.rows[j // scale][i // scale]
                colour = PALETTE.get(key) if key != CLEAR else backdrop(i, j)
                self.put(x + i, y + j, colour)

    @staticmethod
    def text_width(label, scale=2):
        return sum((len(FONT.get(ch, FONT[' '])[0]) + 1) * scale for ch in label)

    def text(self, x, y, label, scale=2, colour=(0, 0, 0)):
        for ch in label:
            glyph = FONT.get(ch, FONT[' '])
            for j, row in enumerate(glyph):
                for i, bit in enumerate(row):
                    if bit == '#':
                        self.fill(x + i * scale, y + j * scale, scale, scale, colour)
            x += (len(glyph[0]) + 1) * scale


def as_shown(canvas):
    """The picture as the status window shows it: its 32 x 32 pixels
    stretched (nearest pixel) into 29 x 28."""
    c = Canvas(29, 28, 'w')
    for y in range(28):
        for x in range(29):
            c.rows[y][x] = canvas.rows[int((y + 0.5) * 32 / 28)][int((x + 0.5) * 32 / 29)]
    return c


def checker(i, j):
    return (204, 204, 204) if ((i // 8) + (j // 8)) % 2 else (240, 240, 240)


def solid(colour):
    return lambda i, j: colour


PAD = 12
LABEL_H = 16
SHEET_BG = (224, 224, 216)
TASKBAR = (40, 48, 72)


def status_cell(sheet, x, y, number, canvas):
    sheet.fill(x - 1, y - 1, 32 * 4 + 2, 32 * 4 + 2, (96, 96, 96))
    sheet.paste(canvas, x, y, 4)
    sheet.paste(canvas, x + 136, y, 1)
    sheet.paste(as_shown(canvas), x + 136, y + 40, 1)
    sheet.text(x, y + 32 * 4 + 4, str(number))
    return 136 + 32


def button_cell(sheet, x, y, name, canvas):
    sheet.paste(canvas, x, y, 4)
    sheet.paste(canvas, x, y + 60, 1)
    sheet.text(x, y + 80, name)
    return max(canvas.width * 4, Sheet.text_width(name))


def icon_cell(sheet, x, y, number, pair):
    big, small = pair
    sheet.paste(big, x, y, 4, checker)
    sheet.paste(small, x + 136, y, 4, checker)
    sheet.paste(big, x + 136, y + 72, 1, solid(TASKBAR))
    sheet.paste(small, x + 176, y + 72, 1, solid(TASKBAR))
    sheet.paste(small, x + 176, y + 96, 1, solid((255, 255, 255)))
    sheet.paste(big, x + 136, y + 104, 1, solid((255, 255, 255)))
    sheet.text(x, y + 32 * 4 + 4, str(number))
    return 136 + 64


def contact_sheet(statuses, buttons, icon_list):
    status = dict(statuses)
    icon_map = {number: (big, small) for number, big, small in icon_list}
    rows = [
        ('STATUS', status_cell, [(n, status[n]) for n in (11, 12, 21, 22, 31, 213, 214)]),
        ('SCANNING', status_cell, [(n, status[n]) for n in range(41, 48)]),
        ('PRINTING', status_cell, [(n, status[n]) for n in range(51, 58)]),
        ('SENDING', status_cell, [(n, status[n]) for n in range(61, 68)]),
        ('RECEIVING', status_cell, [(n, status[n]) for n in range(71, 78)]),
        ('BUTTONS', button_cell, buttons),
        ('ICONS', icon_cell, [(n, icon_map[n]) for n in (110, 189, 190, 145, 215, 216)]),
        ('NOTICE ICONS', icon_cell, [(n, icon_map[n]) for n in (220, 221, 222)]),
        ('SCANNING ICONS', icon_cell, [(n, icon_map[n]) for n in SCANNING_ICONS]),
        ('PRINTING ICONS', icon_cell, [(n, icon_map[n]) for n in PRINTING_ICONS]),
        ('SENDING ICONS', icon_cell, [(n, icon_map[n]) for n in SENDING_ICONS]),
        ('RECEIVING ICONS', icon_cell, [(n, icon_map[n]) for n in RECEIVING_ICONS]),
    ]
    row_height = {status_cell: 128 + 24, button_cell: 92, icon_cell: 128 + 24}
    width = PAD + 7 * (200 + PAD)
    height = PAD + sum(LABEL_H + row_height[cell] + PAD for _, cell, _ in rows)
    sheet = Sheet(width, height, SHEET_BG)
    y = PAD
    for title, cell, items in rows:
        sheet.text(PAD, y, title, colour=(64, 64, 128))
        y += LABEL_H
        x = PAD
        for key, picture in items:
            x += cell(sheet, x, y, key, picture) + PAD
        y += row_height[cell] + PAD
    return png_bytes(sheet.width, sheet.height, [[c for c in row] for row in sheet.px])


# The desktop's icon of the program (menus, launchers, the autostart entry):
# the window icon in the icon theme's sizes, each drawing enlarged by whole
# pixels so that it stays crisp. (size, drawing: 32 or 16, enlargement)
THEME_ICON = 110
THEME_SIZES = ((16, 16, 1), (32, 32, 1), (48, 16, 3), (256, 32, 8))


def theme_png(canvas, scale):
    rows = []
    for j in range(canvas.height * scale):
        row = []
        for i in range(canvas.width * scale):
            key = canvas.rows[j // scale][i // scale]
            row.append((0, 0, 0, 0) if key == CLEAR else PALETTE[key] + (255,))
        rows.append(row)
    return png_bytes(canvas.width * scale, canvas.height * scale, rows, alpha=True)


def main():
    xpm_dir = os.path.join(HERE, 'xpm')
    os.makedirs(xpm_dir, exist_ok=True)
    statuses, buttons, icon_list = status_pictures(), button_faces(), icons()
    for number, canvas in statuses:
        write(os.path.join(xpm_dir, 'status_%d.xpm' % number), xpm_text('kv_status_%d' % number, canvas))
    for name, canvas in buttons:
        write(os.path.join(xpm_dir, 'button_%s.xpm' % name), xpm_text('kv_button_%s' % name, canvas))
    for number, big, small in icon_list:
        write(os.path.join(xpm_dir, 'icon_%d_32.xpm' % number), xpm_text('kv_icon_%d_32' % number, big))
        write(os.path.join(xpm_dir, 'icon_%d_16.xpm' % number), xpm_text('kv_icon_%d_16' % number, small))
    write(os.path.join(HERE, 'pictures.cpp'), cpp_text(statuses, buttons, icon_list))
    with open(os.path.join(HERE, 'contact_sheet.png'), 'wb') as f:
        f.write(contact_sheet(statuses, buttons, icon_list))
    icon_dir = os.path.join(HERE, 'icons')
    os.makedirs(icon_dir, exist_ok=True)
    big, small = next((b, s) for number, b, s in icon_list if number == THEME_ICON)
    for size, drawing, scale in THEME_SIZES:
        with open(os.path.join(icon_dir, 'kestravon-server-%d.png' % size), 'wb') as f:
            f.write(theme_png(big if drawing == 32 else small, scale))


if __name__ == '__main__':
    main()
