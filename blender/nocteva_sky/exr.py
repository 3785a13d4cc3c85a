"""A small OpenEXR writer for the plate: scanline RGBA, 32-bit float, ZIP
compression (16 lines a chunk), linear Rec. 709. Written here, in NumPy and
zlib, so that a worker thread can write frames without touching Blender's data,
and the samples are nocteva.render's float32 values bit for bit."""
import os
import struct
import zlib

import numpy as np

_LINES_PER_CHUNK = 16  # ZIP_COMPRESSION's block
_REC709 = (0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290)


def _attribute(name, kind, data):
    return name.encode() + b"\0" + kind.encode() + b"\0" + struct.pack("<i", len(data)) + data


def _header(width, height, pixel_aspect, extra):
    channels = b"".join(c.encode() + b"\0" + struct.pack("<iB3xii", 2, 0, 1, 1)
                        for c in "ABGR") + b"\0"  # FLOAT, linear, sampled every pixel
    box = struct.pack("<iiii", 0, 0, width - 1, height - 1)
    attrs = [
        _attribute("channels", "chlist", channels),
        _attribute("chromaticities", "chromaticities", struct.pack("<8f", *_REC709)),
        _attribute("compression", "compression", b"\x03"),  # ZIP
        _attribute("dataWindow", "box2i", box),
        _attribute("displayWindow", "box2i", box),
        _attribute("lineOrder", "lineOrder", b"\x00"),  # increasing y
        _attribute("pixelAspectRatio", "float", struct.pack("<f", pixel_aspect)),
        _attribute("screenWindowCenter", "v2f", struct.pack("<ff", 0, 0)),
        _attribute("screenWindowWidth", "float", struct.pack("<f", 1)),
    ]
    for name, value in sorted(extra.items()):
        data = value.encode()
        attrs.append(_attribute(name, "string", data))
    return struct.pack("<ii", 20000630, 2) + b"".join(attrs) + b"\0"


def _zip_chunk(raw):
    """OpenEXR's ZIP: bytes split into even and odd halves, then each byte as
    its difference from the one before (plus 128), then zlib; kept raw when
    that is no smaller."""
    b = np.frombuffer(raw, np.uint8)
    t = np.concatenate([b[0::2], b[1::2]])
    d = t.copy()
    d[1:] = (t[1:].astype(np.int16) - t[:-1].astype(np.int16) + 128).astype(np.uint8)
    packed = zlib.compress(d.tobytes())
    return packed if len(packed) < len(raw) else raw


def write_rgba(path, rgba, pixel_aspect=1.0, attributes=None):
    """Writes a height × width × 4 float32 array (top row first) to path, under
    a temporary name renamed when whole."""
    rgba = np.ascontiguousarray(rgba, dtype="<f4")
    height, width, _ = rgba.shape
    header = _header(width, height, float(pixel_aspect), attributes or {})
    # Each line holds its channels one after another, in the header's order A, B, G, R.
    lines = rgba[:, :, [3, 2, 1, 0]].transpose(0, 2, 1)
    chunks = []
    for y in range(0, height, _LINES_PER_CHUNK):
        data = _zip_chunk(lines[y:y + _LINES_PER_CHUNK].tobytes())
        chunks.append(struct.pack("<ii", y, len(data)) + data)
    offset = len(header) + 8 * len(chunks)
    table = bytearray()
    for c in chunks:
        table += struct.pack("<Q", offset)
        offset += len(c)
    partial = path + ".partial"
    with open(partial, "wb") as f:
        f.write(header)
        f.write(table)
        for c in chunks:
            f.write(c)
    os.replace(partial, path)
