#!/usr/bin/env python3
"""Draws the skin's images as SVG: one function per picture, one palette,
one stroke width per glyph size. draw.sh renders the SVGs with
rsvg-convert (and ImageMagick for the BMP) into the skin folder.

Usage: skin_art.py OUT_DIR   (writes NAME.svg for every image NAME.png/.bmp)
"""
import os
import sys

# Palette: the program's teal, dark greys of the title band and left column,
# light greys of the tiles and fields.
TEAL = '#2EC3D0'
TEAL_HOT = '#22AEBA'
TEAL_SOFT = '#A3E3E9'
TEAL_PALE = '#E6F7F9'
DARK = '#333333'
MID = '#555555'
GREY = '#999999'
GREY_GLYPH = '#BDBDBD'
LINE = '#E0E0E0'
LIGHT = '#F2F2F2'
WHITE = '#FFFFFF'
RED = '#E5484D'
RED_HOT = '#CC3A3F'
RED_SOFT = '#F2A8AA'
RED_PALE = '#FDECEC'
FONT = "font-family=\"DejaVu Sans, Liberation Sans, sans-serif\""

IMAGES = {}


def image(name, w, h):
    def register(fn):
        IMAGES[name] = (w, h, fn)
        return fn
    return register


def svg(w, h, body, extra=''):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
            'viewBox="0 0 %d %d"%s>\n%s\n</svg>\n' % (w, h, w, h, extra, body))


def stroke(color, width, cap='round'):
    return ('fill="none" stroke="%s" stroke-width="%s" stroke-linecap="%s" '
            'stroke-linejoin="round"' % (color, width, cap))


# ---- window buttons, 20 x 20, on the black title band ----------------------

def window_button(glyph, color, bg=None):
    body = ''
    if bg:
        body += '<rect x="0" y="0" width="20" height="20" rx="3" fill="%s"/>' % bg
    s = stroke(color, 1.5)
    if glyph == 'min':
        body += '<path d="M5 10.5 H15" %s/>' % s
    elif glyph == 'max':
        body += '<rect x="5" y="5" width="10" height="10" rx="1" %s/>' % s
    elif glyph == 'close':
        body += '<path d="M5.5 5.5 L14.5 14.5 M14.5 5.5 L5.5 14.5" %s/>' % s
    elif glyph == 'restore':
        body += ('<rect x="4.5" y="7.5" width="8" height="8" rx="1" %s/>'
                 '<path d="M7.5 7.5 V4.5 H15.5 V12.5 H12.5" %s/>' % (s, s))
    elif glyph == 'close_round':
        body += ('<circle cx="10" cy="10" r="7.5" %s/>'
                 '<path d="M7.2 7.2 L12.8 12.8 M12.8 7.2 L7.2 12.8" %s/>' % (s, s))
    return svg(20, 20, body)


for name, glyph, color, bg in [
        ('2_1', 'min', GREY_GLYPH, None), ('5', 'min', WHITE, '#3C3C3C'), ('8', 'min', MID, None),
        ('3_1', 'max', GREY_GLYPH, None), ('6', 'max', WHITE, '#3C3C3C'), ('9', 'max', MID, None),
        ('4_1', 'close', GREY_GLYPH, None), ('7', 'close', WHITE, RED), ('10', 'close', MID, None),
        ('3', 'restore', GREY_GLYPH, None), ('4', 'close_round', GREY_GLYPH, None)]:
    IMAGES[name] = (20, 20, (lambda g=glyph, c=color, b=bg: window_button(g, c, b)))


# ---- left column icons, 18 x 18, white on the dark options -----------------

@image('11', 18, 18)
def icon_recover():
    s = stroke(WHITE, 1.6)
    # A circular arrow turning back, around a clock-like centre: undo a loss.
    return svg(18, 18,
               '<path d="M3.2 9 A5.8 5.8 0 1 0 5 4.8" %s/>'
               '<path d="M7.6 4.9 L5 4.8 L5.1 2.2" %s/>'
               '<path d="M9 6 V9.2 L11.2 10.6" %s/>' % (s, s, s))


@image('12', 18, 18)
def icon_format():
    s = stroke(WHITE, 1.6)
    # An eraser over a line: the volume is wiped clean.
    return svg(18, 18,
               '<g transform="rotate(-40 8.5 9)">'
               '<rect x="2.5" y="5.8" width="12" height="6.4" rx="1.4" %s/>'
               '<path d="M7.5 5.8 V12.2" %s/>'
               '</g>'
               '<path d="M9.5 15.6 H15.8" %s/>' % (s, s, s))


@image('13', 18, 18)
def icon_language():
    s = stroke(WHITE, 1.6)
    return svg(18, 18,
               '<circle cx="9" cy="9" r="6.7" %s/>'
               '<ellipse cx="9" cy="9" rx="2.8" ry="6.7" %s/>'
               '<path d="M2.6 7 H15.4 M2.6 11 H15.4" %s/>' % (s, s, s))


@image('14', 18, 18)
def icon_about():
    s = stroke(WHITE, 1.6)
    return svg(18, 18,
               '<circle cx="9" cy="9" r="6.7" %s/>'
               '<path d="M9 8.2 V12.6" %s/>'
               '<circle cx="9" cy="5.6" r="1" fill="%s"/>' % (s, s, WHITE))


# ---- file-type tiles, 44 x 44: teal on light grey, white on teal -----------

def tile_glyph(kind, c):
    s = stroke(c, 2.6)
    if kind == 'video':
        return ('<rect x="5" y="9" width="34" height="26" rx="4" %s/>'
                '<path d="M18.5 16 V28 L28.5 22 Z" fill="%s" stroke="%s" stroke-width="1.6" '
                'stroke-linejoin="round"/>' % (s, c, c))
    if kind == 'image':
        return ('<rect x="5" y="8" width="34" height="28" rx="4" %s/>'
                '<circle cx="15" cy="17" r="3.2" fill="%s"/>'
                '<path d="M7 32 L17.5 22.5 L24 28 L29.5 23 L37 30" %s/>' % (s, c, s))
    if kind == 'music':
        return ('<path d="M17 31 V11.5 L35 8 V27" %s/>'
                '<path d="M17 16.5 L35 13" %s/>'
                '<ellipse cx="12.6" cy="31.2" rx="4.6" ry="3.6" fill="%s"/>'
                '<ellipse cx="30.6" cy="27.2" rx="4.6" ry="3.6" fill="%s"/>' % (s, s, c, c))
    if kind == 'other':
        return ('<path d="M11 5 H26 L34 13 V37 A2 2 0 0 1 32 39 H12 A2 2 0 0 1 10 37 V7 '
                'A2 2 0 0 1 12 5 Z" %s/>'
                '<path d="M26 5 V13 H34" %s/>'
                '<path d="M15.5 21 H28.5 M15.5 26.5 H28.5 M15.5 32 H23.5" %s/>' % (s, s, s))
    if kind == 'all':
        return ''.join('<rect x="%s" y="%s" width="13" height="13" rx="3" %s/>' % (x, y, s)
                       for x, y in ((7, 7), (24, 7), (7, 24), (24, 24)))
    if kind == 'disk':
        return ('<rect x="5" y="13" width="34" height="18" rx="4" %s/>'
                '<circle cx="31" cy="22" r="1.8" fill="%s"/>'
                '<path d="M11 22 H22" %s/>' % (s, c, s))
    if kind == 'folder':
        return ('<path d="M5 13 A3 3 0 0 1 8 10 H17 L20.5 13.5 H36 A3 3 0 0 1 39 16.5 V33 '
                'A3 3 0 0 1 36 36 H8 A3 3 0 0 1 5 33 Z" %s/>' % s)
    raise ValueError(kind)


for base, kind in (('20', 'video'), ('22', 'image'), ('24', 'music'), ('26', 'other')):
    selected = str(int(base) + 1)
    IMAGES[base] = (44, 44, (lambda k=kind: svg(44, 44, tile_glyph(k, TEAL))))
    IMAGES[selected] = (44, 44, (lambda k=kind: svg(44, 44, tile_glyph(k, WHITE))))
IMAGES['28_1'] = (44, 44, lambda: svg(44, 44, tile_glyph('all', TEAL)))
IMAGES['28_2'] = (44, 44, lambda: svg(44, 44, tile_glyph('all', WHITE)))
IMAGES['17'] = (44, 44, lambda: svg(44, 44, tile_glyph('disk', TEAL)))
IMAGES['29'] = (44, 44, lambda: svg(44, 44, tile_glyph('folder', TEAL)))


# ---- small controls ---------------------------------------------------------

def folder_button(c):
    return svg(28, 22, '<path d="M4 6.5 A1.5 1.5 0 0 1 5.5 5 H10.5 L12.5 7 H22.5 A1.5 1.5 0 0 1 '
                       '24 8.5 V16.5 A1.5 1.5 0 0 1 22.5 18 H5.5 A1.5 1.5 0 0 1 4 16.5 Z" %s/>'
                       '<path d="M4 10 H24" %s/>' % (stroke(c, 1.6), stroke(c, 1.6)))


IMAGES['15'] = (28, 22, lambda: folder_button(GREY))
IMAGES['16'] = (28, 22, lambda: folder_button(TEAL))


def combo_arrow(c):
    # Drawn at half size (17 x 10) by the combos: a 3-pixel stroke becomes 1.5.
    return svg(34, 20, '<path d="M9 6 L17 14 L25 6" %s/>' % stroke(c, 3))


IMAGES['32'] = (34, 20, lambda: combo_arrow(GREY))
IMAGES['33'] = (34, 20, lambda: combo_arrow(TEAL))


@image('18', 20, 20)
def tick_clear():
    return svg(20, 20, '<rect x="2.75" y="2.75" width="14.5" height="14.5" rx="3" fill="%s" '
                       'stroke="#B8B8B8" stroke-width="1.5"/>' % WHITE)


@image('19', 20, 20)
def tick_set():
    return svg(20, 20, '<rect x="2" y="2" width="16" height="16" rx="3.5" fill="%s"/>'
                       '<path d="M6 10.2 L8.8 13 L14.2 7.4" %s/>' % (TEAL, stroke(WHITE, 1.8)))


@image('34', 40, 40)
def round_clear():
    # Drawn at half size (20 x 20) in the format warning.
    return svg(40, 40, '<circle cx="20" cy="20" r="16.5" fill="%s" stroke="#B8B8B8" '
                       'stroke-width="3"/>' % WHITE)


@image('35', 40, 40)
def round_set():
    return svg(40, 40, '<circle cx="20" cy="20" r="18" fill="%s"/>'
                       '<path d="M12 20.5 L17.5 26 L28.5 15" %s/>' % (TEAL, stroke(WHITE, 3.6)))


@image('119', 2, 30)
def separator():
    return svg(2, 30, '<rect x="0" y="6" width="1" height="18" fill="%s"/>' % LINE)


# ---- buttons ----------------------------------------------------------------

def button(w, h, fill, icon=None):
    body = '<rect x="0" y="0" width="%d" height="%d" rx="4" fill="%s"/>' % (w, h, fill)
    if icon:
        # The list page's Recover button: a small arrow into a tray, left of the text.
        cy = h / 2.0
        s = stroke(WHITE, 1.8)
        body += ('<path d="M%.1f %.1f V%.1f M%.1f %.1f L%.1f %.1f L%.1f %.1f" %s/>'
                 '<path d="M%.1f %.1f V%.1f H%.1f V%.1f" %s/>' % (
                     25, cy - 7, cy + 2, 21, cy - 2, 25, cy + 2, 29, cy - 2, s,
                     18, cy + 1, cy + 6, 32, cy + 1, s))
    return svg(w, h, body)


for name, w, h, fill, icon in [
        ('Nomal_blue', 132, 43, TEAL, False), ('Suspen_blue', 132, 43, TEAL_HOT, False),
        ('noChoose_blue', 132, 43, TEAL_SOFT, False),
        ('Nomal_blue1', 132, 43, TEAL, True), ('Suspen_blue1', 132, 43, TEAL_HOT, True),
        ('noChoose_blue1', 132, 43, TEAL_SOFT, True),
        ('Nomal_red', 130, 40, RED, False), ('Suspen_red', 130, 40, RED_HOT, False),
        ('noChoose_red', 130, 40, RED_SOFT, False),
        ('Nomal_gray', 130, 40, '#A3A3A3', False), ('Suspen_gray', 130, 40, '#8E8E8E', False),
        ('noChoose_gray', 130, 40, '#D2D2D2', False)]:
    IMAGES[name] = (w, h, (lambda w=w, h=h, f=fill, i=icon: button(w, h, f, i)))


@image('ProceeBkcorol', 320, 12)
def progress_back():
    return svg(320, 12, '<rect x="0" y="0" width="320" height="12" rx="6" fill="#E6E6E6"/>')


@image('ProceeForcecorol', 320, 12)
def progress_fill():
    return svg(320, 12,
               '<defs><linearGradient id="g" x1="0" x2="1" y1="0" y2="0">'
               '<stop offset="0" stop-color="%s"/><stop offset="1" stop-color="#5ED6E0"/>'
               '</linearGradient></defs>'
               '<rect x="0" y="0" width="320" height="12" rx="6" fill="url(#g)"/>' % TEAL)


# ---- logo and pictures ------------------------------------------------------

def mark(x, y, size, radius):
    """The program's mark: a teal rounded square holding the white circular
    arrow of the Recover Data option, drawn large."""
    k = size / 72.0
    s = stroke(WHITE, 1.6)
    return ('<g transform="translate(%.2f %.2f) scale(%.4f)">'
            '<defs><linearGradient id="m" x1="0" x2="0" y1="0" y2="1">'
            '<stop offset="0" stop-color="#45CFDA"/><stop offset="1" stop-color="%s"/>'
            '</linearGradient></defs>'
            '<rect x="0" y="0" width="72" height="72" rx="%.2f" fill="url(#m)"/>'
            '<g transform="translate(9 9) scale(3)">'
            '<path d="M3.2 9 A5.8 5.8 0 1 0 5 4.8" %s/>'
            '<path d="M7.6 4.9 L5 4.8 L5.1 2.2" %s/>'
            '<path d="M9 6 V9.2 L11.2 10.6" %s/>'
            '</g></g>' % (x, y, k, TEAL_HOT, radius / k, s, s, s))


@image('1logo', 730, 92)
def logo():
    return svg(730, 92,
               mark(4, 10, 72, 16) +
               '<text x="98" y="60" %s font-size="40" font-weight="bold" fill="%s">Torva '
               '<tspan fill="%s">Recover</tspan> Tool</text>' % (FONT, WHITE, TEAL))


@image('F34AA242-3507-4D9A-9E48-FB701F012EE7', 240, 240)
def about_logo():
    return svg(240, 240, mark(24, 24, 192, 42))


def paper_plane(color, dark, pale, crashed):
    """280 x 280: a paper plane in a pale disc. The success plane climbs along
    a dotted trail; the failure plane points down with a broken wing and a
    puff of smoke."""
    body = '<circle cx="140" cy="140" r="124" fill="%s"/>' % pale
    if not crashed:
        body += ('<path d="M52 206 C92 204 104 168 126 160" fill="none" stroke="%s" '
                 'stroke-width="6" stroke-linecap="round" stroke-dasharray="2 16"/>' % color)
        plane = ('<path d="M70 140 L214 76 L176 206 L140 168 Z" fill="%s"/>'
                 '<path d="M140 168 L214 76 L128 150 Z" fill="%s"/>'
                 '<path d="M128 150 L140 168 L132 198 Z" fill="%s"/>' % (color, dark, dark))
        body += plane
    else:
        # The plane diving nose first onto the ground line (mirrored), a crack
        # across the wing, smoke puffs trailing behind the tail.
        body += ('<g transform="translate(-6 292) scale(1 -1)">'
                 '<path d="M70 140 L214 76 L176 206 L140 168 Z" fill="%s"/>'
                 '<path d="M140 168 L214 76 L128 150 Z" fill="%s"/>'
                 '<path d="M128 150 L140 168 L132 198 Z" fill="%s"/>'
                 '<path d="M150 120 L166 132 L156 140 L172 154" fill="none" stroke="%s" '
                 'stroke-width="6" stroke-linecap="round" stroke-linejoin="round"/>'
                 '</g>' % (color, dark, dark, pale))
        body += ('<path d="M70 216 H214" stroke="%s" stroke-width="6" stroke-linecap="round"/>'
                 '<circle cx="76" cy="114" r="10" fill="%s" opacity="0.45"/>'
                 '<circle cx="60" cy="96" r="8" fill="%s" opacity="0.35"/>'
                 '<circle cx="49" cy="81" r="6" fill="%s" opacity="0.25"/>' % (
                     dark, color, color, color))
    return svg(280, 280, body)


IMAGES['30'] = (280, 280, lambda: paper_plane(TEAL, TEAL_HOT, TEAL_PALE, False))
IMAGES['31'] = (280, 280, lambda: paper_plane(RED, RED_HOT, RED_PALE, True))


# ---- scroll bar parts: 70 x 177, magenta where nothing is drawn ------------

def scrollbar():
    """The sprite the layouts' Default elements cut up (crisp edges, since the
    toolkit keys out 0xFF00FF exactly):
      rows 0, 17, 34, 51: up, down, left, right buttons, 16 x 16;
      row 68: vertical thumbs, 16 x 64;
      rows 133 and 150: horizontal thumbs, 32 x 16 (normal, hot / pushed, disabled);
      row 167: vertical rail at x 0 and horizontal rail at x 17, 16 x 10.
    States run normal, hot, pushed, disabled at x 0, 17, 34, 51."""
    track = '#F4F4F4'
    thumbs = ['#CDCDCD', '#ADADAD', TEAL, '#E4E4E4']
    glyph = ['#9A9A9A', '#6E6E6E', TEAL, '#D0D0D0']
    body = ['<rect width="70" height="177" fill="#FF00FF"/>']
    arrows = {0: 'M5 10 L8 7 L11 10', 17: 'M5 7 L8 10 L11 7',
              34: 'M10 5 L7 8 L10 11', 51: 'M7 5 L10 8 L7 11'}
    for i in range(4):
        x = 17 * i
        for y, d in arrows.items():
            body.append('<rect x="%d" y="%d" width="16" height="16" fill="%s"/>' % (x, y, track))
            body.append('<path transform="translate(%d %d)" d="%s" fill="none" stroke="%s" '
                        'stroke-width="2" stroke-linecap="square"/>' % (x, y, d, glyph[i]))
        # Vertical thumb: an 8-pixel bar with stepped ends on the track.
        body.append('<rect x="%d" y="68" width="16" height="64" fill="%s"/>' % (x, track))
        body.append('<rect x="%d" y="70" width="8" height="60" fill="%s"/>' % (x + 4, thumbs[i]))
        body.append('<rect x="%d" y="69" width="6" height="62" fill="%s"/>' % (x + 5, thumbs[i]))
    for i, (x, y) in enumerate(((0, 133), (34, 133), (0, 150), (34, 150))):
        body.append('<rect x="%d" y="%d" width="32" height="16" fill="%s"/>' % (x, y, track))
        body.append('<rect x="%d" y="%d" width="28" height="8" fill="%s"/>' % (x + 2, y + 4, thumbs[i]))
        body.append('<rect x="%d" y="%d" width="30" height="6" fill="%s"/>' % (x + 1, y + 5, thumbs[i]))
    body.append('<rect x="0" y="167" width="16" height="10" fill="%s"/>' % track)
    body.append('<rect x="17" y="167" width="16" height="10" fill="%s"/>' % track)
    return svg(70, 177, '\n'.join(body), ' shape-rendering="crispEdges"')


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, (w, h, fn) in sorted(IMAGES.items()):
        with open(os.path.join(out, name + '.svg'), 'w') as f:
            f.write(fn())
    with open(os.path.join(out, 'scrollbar.svg'), 'w') as f:
        f.write(scrollbar())
    with open(os.path.join(out, 'sizes.txt'), 'w') as f:
        for name, (w, h, _) in sorted(IMAGES.items()):
            f.write('%s %d %d\n' % (name, w, h))
    print('%d images' % (len(IMAGES) + 1))


if __name__ == '__main__':
    main()
