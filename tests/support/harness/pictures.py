"""Pictures grabbed from windows, as (width, height, RGB bytes with the top row first), and tests on them."""
import struct
import zlib


def pixel(img, x, y):
    width, _, data = img
    offset = (y * width + x) * 3
    return tuple(data[offset:offset + 3])


def is_black(rgb, tolerance=8):
    return max(rgb) <= tolerance


def is_reddish(rgb):
    red, green, blue = rgb
    return red > 2 * max(green, blue) + 40


def region_is_black(img, left, top, right, bottom, step=1):
    return all(is_black(pixel(img, x, y)) for y in range(top, bottom, step) for x in range(left, right, step))


def region_differs(first, second, left, top, right, bottom):
    return any(pixel(first, x, y) != pixel(second, x, y) for y in range(top, bottom) for x in range(left, right))


def differing_pixels(first, second, rows, tolerance=0):
    """How many pixels of the top rows differ by more than tolerance in some channel."""
    width, _, a = first
    _, _, b = second
    return sum(1 for i in range(0, width * rows * 3, 3)
               if max(abs(a[i] - b[i]), abs(a[i + 1] - b[i + 1]), abs(a[i + 2] - b[i + 2])) > tolerance)


def is_greenish(rgb):
    red, green, blue = rgb
    return green > max(red, blue) + 40


def bounding_box(img, test, top=0, bottom=None):
    """(left, top, right, bottom), ends excluded, of the pixels in rows top to bottom that pass test, or None."""
    width, height, _ = img
    bottom = height if bottom is None else bottom
    box = None
    for y in range(top, bottom):
        xs = [x for x in range(width) if test(pixel(img, x, y))]
        if xs:
            if box is None:
                box = [xs[0], y, xs[-1] + 1, y + 1]
            box = [min(box[0], xs[0]), box[1], max(box[2], xs[-1] + 1), y + 1]
    return tuple(box) if box else None

def read_png(path):
    """(width, height, channels, pixel bytes top row first) of an 8-bit RGB or RGBA PNG without interlacing."""
    with open(path, "rb") as source:
        data = source.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("%s is not a PNG" % path)
    offset, chunks, header = 8, [], None
    while offset < len(data):
        length, kind = struct.unpack(">I4s", data[offset:offset + 8])
        body = data[offset + 8:offset + 8 + length]
        if zlib.crc32(kind + body) != struct.unpack(">I", data[offset + 8 + length:offset + 12 + length])[0]:
            raise ValueError("%s: bad CRC in %s" % (path, kind))
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            chunks.append(body)
        offset += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise ValueError("%s: unsupported PNG layout %s" % (path, header))
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(chunks))
    stride = width * channels
    out, previous = bytearray(), bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        out += line
        previous = line
    return width, height, channels, bytes(out)


def read_png_rgb(path):
    """(width, height, RGB bytes top row first) of a PNG, alpha dropped: the form the harness grabs windows in."""
    width, height, channels, pixels = read_png(path)
    if channels == 3:
        return width, height, pixels
    return width, height, bytes(value for i, value in enumerate(pixels) if i % 4 != 3)
