#!/usr/bin/env python3
"""Picture checks of the desktop tests, on PNG screenshots (standard library only).

  region BEFORE AFTER BX BY BW BH
      prints "x y width height" of the tray icon: in the patches of the bar (BX BY BW BH) that
      changed between the pictures, the largest icon-sized set of pixels unlike the patch's
      commonest colour; exit 1 when none.
  contrast BEFORE AFTER IX IY IW IH BX BY BW BH MINIMUM
      the icon's contrast in AFTER against the bar around it (WCAG relative luminance): exit 0
      when the strongest quarter of its pixels (those unlike the bar's colour) reaches MINIMUM.
  changed A B X Y W H
      prints the share (0 to 1) of the area's pixels that differ between the pictures.
  card BEFORE AFTER X Y W H EX EY EW EH
      prints "x y width height" of the largest patch of the area X Y W H that clearly changed
      between the pictures, the area EX EY EW EH (round the tray icon, with its pointer and
      hover) left out: the panel's card; exit 1 when there is none of a card's size.
"""

import struct
import sys
import zlib

# A pixel counts as changed when a channel moved more than this: screenshots of software
# rendering repeat exactly, but a translucent bar may dither.
CHANGE = 6


def read_png(path, rows_needed=None):
    """Returns (width, height, rows): rows[y] is bytes of R, G, B triples (alpha dropped)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG")
    pos = 8
    idat = []
    palette = None
    width = height = depth = colour = interlace = None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    if interlace:
        raise ValueError(f"{path}: interlaced PNG")
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    bits = depth * channels
    stride = (width * bits + 7) // 8
    bpp = max(1, bits // 8)
    raw = zlib.decompress(b"".join(idat))
    last = rows_needed if rows_needed is not None else height
    last = min(last, height)
    prev = bytearray(stride)
    rows = []
    for y in range(last):
        start = y * (stride + 1)
        kind = raw[start]
        line = bytearray(raw[start + 1:start + 1 + stride])
        if kind == 1:
            for i in range(bpp, stride):
                line[i] = (line[i] + line[i - bpp]) & 0xFF
        elif kind == 2:
            line = bytearray((a + b) & 0xFF for a, b in zip(line, prev))
        elif kind == 3:
            for i in range(stride):
                left = line[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + ((left + prev[i]) >> 1)) & 0xFF
        elif kind == 4:
            for i in range(stride):
                a = line[i - bpp] if i >= bpp else 0
                b = prev[i]
                c = prev[i - bpp] if i >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 0xFF
        prev = line
        rows.append(to_rgb(bytes(line), width, depth, colour, palette))
    return width, height, rows


def to_rgb(line, width, depth, colour, palette):
    if depth == 16:
        line = line[::2]
        depth = 8
    if colour == 2:
        return line
    if colour == 6:
        out = bytearray(width * 3)
        out[0::3], out[1::3], out[2::3] = line[0::4], line[1::4], line[2::4]
        return bytes(out)
    if depth < 8:
        per = 8 // depth
        mask = (1 << depth) - 1
        values = [(line[i // per] >> (8 - depth * (i % per + 1))) & mask for i in range(width)]
        if colour == 0:
            values = [v * 255 // mask for v in values]
    else:
        step = 2 if colour == 4 else 1
        values = line[0::step][:width]
    if colour == 3:
        return b"".join(palette[v * 3:v * 3 + 3] for v in values)
    return bytes(v for v in values for _ in range(3))


def load(path, bottom):
    width, height, rows = read_png(path, bottom)
    return width, height, rows


def pixel(rows, x, y):
    row = rows[y]
    return row[3 * x], row[3 * x + 1], row[3 * x + 2]


def differs(p, q):
    return max(abs(p[0] - q[0]), abs(p[1] - q[1]), abs(p[2] - q[2])) > CHANGE


def clip(x, y, w, h, width, height):
    x0, y0 = max(0, x), max(0, y)
    x1, y1 = min(width, x + w), min(height, y + h)
    return x0, y0, x1, y1


def changed_pixels(a, b, x, y, w, h):
    wa, ha, ra = load(a, y + h)
    wb, hb, rb = load(b, y + h)
    x0, y0, x1, y1 = clip(x, y, w, h, min(wa, wb), min(ha, hb))
    points = set()
    for yy in range(y0, y1):
        rowa, rowb = ra[yy], rb[yy]
        if rowa[3 * x0:3 * x1] == rowb[3 * x0:3 * x1]:
            continue
        for xx in range(x0, x1):
            if differs(pixel(ra, xx, yy), pixel(rb, xx, yy)):
                points.add((xx, yy))
    return points, (x0, y0, x1, y1), ra, rb


def patches(points, gap=3):
    """Groups changed pixels that lie within `gap` pixels of each other."""
    left = set(points)
    groups = []
    while left:
        seed = left.pop()
        group = [seed]
        todo = [seed]
        while todo:
            px, py = todo.pop()
            for dx in range(-gap, gap + 1):
                for dy in range(-gap, gap + 1):
                    q = (px + dx, py + dy)
                    if q in left:
                        left.remove(q)
                        group.append(q)
                        todo.append(q)
        groups.append(group)
    return groups


def bounds(group):
    xs = [p[0] for p in group]
    ys = [p[1] for p in group]
    return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


def icon_sized(w, h, thickness):
    return 4 <= w <= thickness + 8 and 4 <= h <= thickness + 8 and w <= 2.5 * h and h <= 2.5 * w


def region(before, after, bx, by, bw, bh):
    points, _, _, rows = changed_pixels(before, after, bx, by, bw, bh)
    thickness = min(bw, bh)
    best = None
    for group in patches(points):
        x, y, w, h = bounds(group)
        if w > 4 * thickness or h > 4 * thickness:
            print(f"not an icon: changed patch at {x},{y} {w}x{h}", file=sys.stderr)
            continue
        # The host may give the item a backdrop of its own (waybar's tray box): the icon is what
        # differs from the patch's commonest colour.
        counts = {}
        for yy in range(y, y + h):
            for xx in range(x, x + w):
                colour = pixel(rows, xx, yy)
                counts[colour] = counts.get(colour, 0) + 1
        backdrop = max(counts, key=counts.get)
        ink = [(xx, yy) for yy in range(y, y + h) for xx in range(x, x + w)
               if differs(pixel(rows, xx, yy), backdrop)]
        found = bounds(ink) if ink else None
        if found is None or not icon_sized(found[2], found[3], thickness):
            if not icon_sized(w, h, thickness):
                print(f"not an icon: changed patch at {x},{y} {w}x{h}", file=sys.stderr)
                continue
            found, ink = (x, y, w, h), group
        if best is None or len(ink) > best[0]:
            best = (len(ink), found)
    if best is None:
        return 1
    print(*best[1])
    return 0


def luminance(p):
    def channel(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(c) for c in p)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def ratio(l1, l2):
    high, low = max(l1, l2), min(l1, l2)
    return (high + 0.05) / (low + 0.05)


def contrast(before, after, ix, iy, iw, ih, bx, by, bw, bh, minimum):
    del before  # the bar around the icon is as it shows now, with any backdrop the host gives it
    bottom = max(iy + ih, by + bh) + 4
    wa, ha, ra = load(after, bottom)
    x0, y0, x1, y1 = clip(ix, iy, iw, ih, wa, ha)
    # The bar around the icon: a ring 2 to 5 px out, inside the bar.
    bar = clip(bx, by, bw, bh, wa, ha)
    ring = []
    for y in range(y0 - 5, y1 + 5):
        for x in range(x0 - 5, x1 + 5):
            if not (bar[0] <= x < bar[2] and bar[1] <= y < bar[3]):
                continue
            if x0 - 2 <= x < x1 + 2 and y0 - 2 <= y < y1 + 2:
                continue
            ring.append(pixel(ra, x, y))
    if not ring:
        print("no bar around the icon")
        return 1
    ring.sort(key=luminance)
    background = ring[len(ring) // 2]
    ink = [pixel(ra, x, y) for y in range(y0, y1) for x in range(x0, x1)
           if differs(pixel(ra, x, y), background)]
    if not ink:
        print(f"the icon's pixels are the bar's colour {'#%02x%02x%02x' % background}")
        return 1
    lb = luminance(background)
    ratios = sorted(((ratio(luminance(p), lb), p) for p in ink), reverse=True)
    # The icon's strong strokes, not its anti-aliased edges: the contrast its best quarter reaches.
    value, strongest = ratios[min(len(ratios) - 1, len(ratios) // 4)]
    counts = {}
    for p in ink:
        counts[p] = counts.get(p, 0) + 1
    commonest = max(counts, key=counts.get)
    reaching = sum(1 for r, _ in ratios if r >= minimum) / len(ratios)
    hexes = "#%02x%02x%02x"
    print(f"contrast {value:.2f}:1 (icon {hexes % strongest} on bar {hexes % background}; "
          f"{len(ink)} icon pixels, {reaching:.0%} of them reach {minimum:g}:1, best "
          f"{ratios[0][0]:.2f}:1, commonest {hexes % commonest} at "
          f"{ratio(luminance(commonest), lb):.2f}:1)")
    return 0 if value >= minimum else 1


def changed(a, b, x, y, w, h):
    points, (x0, y0, x1, y1), _, _ = changed_pixels(a, b, x, y, w, h)
    area = max(1, (x1 - x0) * (y1 - y0))
    print(f"{len(points) / area:.3f}")
    return 0


# A card's pixels stand out from the desktop; its shadow's faint edge does not.
CARD_CHANGE = 24


def card(before, after, x, y, w, h, ex, ey, ew, eh):
    wa, ha, ra = load(after, y + h)
    wb, hb, rb = load(before, y + h)
    x0, y0, x1, y1 = clip(x, y, w, h, min(wa, wb), min(ha, hb))
    width = x1 - x0
    mask = bytearray(width * (y1 - y0))
    for yy in range(y0, y1):
        rowa, rowb = ra[yy], rb[yy]
        if rowa[3 * x0:3 * x1] == rowb[3 * x0:3 * x1]:
            continue
        in_left_out = ey <= yy < ey + eh
        for xx in range(x0, x1):
            if in_left_out and ex <= xx < ex + ew:
                continue
            i = 3 * xx
            if max(abs(rowa[i] - rowb[i]), abs(rowa[i + 1] - rowb[i + 1]),
                   abs(rowa[i + 2] - rowb[i + 2])) > CARD_CHANGE:
                mask[(yy - y0) * width + xx - x0] = 1
    best = None
    rows = y1 - y0
    for start in range(len(mask)):
        if mask[start] != 1:
            continue
        mask[start] = 2
        todo = [start]
        count = 0
        left, top, right, bottom = width, rows, -1, -1
        while todo:
            i = todo.pop()
            count += 1
            px, py = i % width, i // width
            left, right = min(left, px), max(right, px)
            top, bottom = min(top, py), max(bottom, py)
            for dy in (-1, 0, 1):
                ny = py + dy
                if not 0 <= ny < rows:
                    continue
                for dx in (-1, 0, 1):
                    nx = px + dx
                    if 0 <= nx < width and mask[ny * width + nx] == 1:
                        mask[ny * width + nx] = 2
                        todo.append(ny * width + nx)
        if best is None or count > best[0]:
            best = (count, left, top, right - left + 1, bottom - top + 1)
    if best is None or best[3] < 80 or best[4] < 80:
        return 1
    print(best[1] + x0, best[2] + y0, best[3], best[4])
    return 0


def main(argv):
    command, args = argv[1], argv[2:]
    if command == "region":
        return region(args[0], args[1], *map(int, args[2:6]))
    if command == "contrast":
        return contrast(args[0], args[1], *map(int, args[2:10]), float(args[10]))
    if command == "card":
        return card(args[0], args[1], *map(int, args[2:10]))
    if command == "changed":
        return changed(args[0], args[1], *map(int, args[2:6]))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
