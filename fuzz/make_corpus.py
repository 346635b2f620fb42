#!/usr/bin/python3
"""Seed corpora of the fuzz targets, generated into a directory of the build tree.

Usage: make_corpus.py TAVRIN_TOOL DATA_DIR DRIVER_DIR OUT_DIR

Images come from the real fingerprint images in DATA_DIR (downscaled and cropped so that one
input runs in milliseconds), templates from `TAVRIN_TOOL extract --format iso|ansi|400|600`
on some of them, module files from the simulated drivers in DRIVER_DIR. Each target gets a
folder OUT_DIR/<target> of inputs in that target's own input layout.
"""
import io
import os
import struct
import subprocess
import sys
import tempfile

from PIL import Image

tool, data_dir, driver_dir, out_dir = sys.argv[1:5]
MODULE_SEED_BYTES = 65536  # scripts/fuzz.sh gives the module target this -max_len


def put(target, name, data):
    folder = os.path.join(out_dir, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def image(path, side, crop=None):
    """A grey image downscaled so that its longer side is `side`, optionally cropped."""
    im = Image.open(path).convert("L")
    if crop:
        im = im.crop(crop)
    scale = side / max(im.size)
    if scale < 1:
        im = im.resize((max(1, round(im.size[0] * scale)), max(1, round(im.size[1] * scale))), Image.BILINEAR)
    return im


def finger_images():
    """A few images of every single-finger set: two impressions of two fingers."""
    out = []
    for folder in sorted(os.listdir(data_dir)):
        path = os.path.join(data_dir, folder)
        if not folder.startswith("fvc") or not os.path.isdir(path):
            continue
        names = sorted(n for n in os.listdir(path) if n.endswith(".pgm"))
        fingers = sorted({n.split("_")[0] for n in names})[:2]
        for f in fingers:
            for imp in ("1", "2"):
                n = f"{f}_{imp}.pgm"
                if n in names:
                    out.append(os.path.join(path, n))
    return out


def slap_images():
    path = os.path.join(data_dir, "two_finger_slaps")
    if not os.path.isdir(path):
        return []
    return [os.path.join(path, n) for n in sorted(os.listdir(path)) if n.endswith(".pgm")]


def extract(path, fmt, work):
    """Template bytes of `tavrin extract` on an image (downscaled files are written to work)."""
    out = os.path.join(work, f"t.{fmt}")
    r = subprocess.run([tool, "extract", path, "--format", fmt, "-o", out], capture_output=True)
    if r.returncode != 0 or not os.path.exists(out):
        return None
    with open(out, "rb") as f:
        data = f.read()
    os.remove(out)
    return data


def main():
    fingers = finger_images()
    slaps = slap_images()
    if not fingers:
        print(f"make_corpus: no images under {data_dir}; corpora start from the hand-made seeds only",
              file=sys.stderr)

    # ---- Templates -------------------------------------------------------------------------
    templates = {fmt: [] for fmt in ("iso", "ansi", "400", "600")}
    with tempfile.TemporaryDirectory() as work:
        for path in fingers[:8]:
            for fmt in templates:
                t = extract(path, fmt, work)
                if t:
                    templates[fmt].append(t)

    for i, rec in enumerate(templates["ansi"]):
        put("fuzz_exchange", f"ansi_{i}", bytes([0]) + rec)
    for i, rec in enumerate(templates["iso"]):
        put("fuzz_exchange", f"iso_{i}", bytes([1]) + rec)
    view = bytes([60, 1, 0]) + struct.pack("<HH", 388, 374)
    for i, t in enumerate(templates["400"][:4] + templates["600"][:4]):
        put("fuzz_exchange", f"write_{i}", bytes([2 | (i & 1)]) + view + t)

    # Pairs: impressions of one finger (consecutive images) and of different fingers.
    type_of = {"ansi": 0, "iso": 1, "400": 2, "600": 3}
    for fmt_a in templates:
        for fmt_b in templates:
            ta, tb = templates[fmt_a], templates[fmt_b]
            if len(ta) < 3 or len(tb) < 3:
                continue
            for k, (a, b) in enumerate([(ta[0], tb[1]), (ta[0], tb[2])]):
                head = bytes([type_of[fmt_a], type_of[fmt_b], 5]) + struct.pack("<H", len(a))
                put("fuzz_compare_typed", f"{fmt_a}_{fmt_b}_{k}", head + a + b)

    internal = templates["400"] + templates["600"]
    for i in range(len(internal)):
        a, b = internal[i], internal[(i + 1) % len(internal)]
        put("fuzz_matcher", f"pair_{i}", bytes([i % 10, i & 1]) + a + b)
        put("fuzz_template_utils", f"pair_{i}", bytes([i % 6, (i * 7) & 0xFF, 40]) + a + b + bytes(range(0, 256, 3)))

    # ---- Images for the entry points -------------------------------------------------------
    # Header: width, height, first capacity (bit 7: two-finger sized), six operations.
    ops = [
        bytes([1, 3, 2, 1, 4 | (1 << 3), 6]),           # process, rate, release, process, Tavrin_Process, quality
        bytes([4 | (10 << 3), 1, 0, 1, 3, 2]),          # Tavrin_Process first, then the low-level calls
        bytes([2, 0 | (2 << 3), 1, 4, 1, 3]),           # reconfigure to 600 between the two kinds of call
    ]
    for i, path in enumerate(fingers[:8]):
        im = image(path, 160)
        w, h = im.size
        head = bytes([(w - 1) % 160, (h - 1) % 160, i % 3]) + ops[i % len(ops)]
        put("fuzz_process", f"finger_{i}", head + im.tobytes())
    # Two-finger sized images: 500 + byte/2 pixels a side, from a quarter-size block.
    for i, path in enumerate(slaps):
        w, h = 560, 525
        block = Image.open(path).convert("L").resize(((w + 3) // 4, (h + 3) // 4), Image.BILINEAR)
        op = bytes([5 | ((i % 8) << 3) | (24 << 3) & 0xF8, 4 | (2 << 3), 6 | (2 << 3), 1, 3, 5 | (3 << 3)])
        head = bytes([2 * (w - 500), 2 * (h - 500), 0xE0 | 1]) + op
        put("fuzz_process", f"slap_{i}", head + block.tobytes())

    # ---- Image files for the command's readers ---------------------------------------------
    for i, path in enumerate(fingers[:4]):
        im = image(path, 48)
        for fmt, kwargs in (("PNG", {}), ("TIFF", {}), ("BMP", {}), ("PPM", {})):
            buf = io.BytesIO()
            (im.convert("RGB") if fmt == "PPM" and i % 2 else im).save(buf, format=fmt, **kwargs)
            put("fuzz_image_readers", f"{fmt.lower()}_{i}", buf.getvalue())
        w, h = im.size
        plain = f"P2\n{w} {h}\n255\n".encode() + " ".join(str(v) for v in im.tobytes()).encode() + b"\n"
        put("fuzz_image_readers", f"plain_{i}", plain)
        # TIFF layouts and codings libtiff reads: strips of a few rows, compression, one bit,
        # sixteen bits, a palette.
        tiffs = [
            ("tiff_lzw", im.convert("RGB"), {"compression": "tiff_lzw"}),
            ("tiff_strips", im, {"compression": "packbits", "rowsperstrip": 5}),
            ("tiff_deflate", im, {"compression": "tiff_adobe_deflate"}),
            ("tiff_g4", im.point(lambda v: 255 if v > 128 else 0).convert("1"), {"compression": "group4"}),
            ("tiff_16", im.convert("I;16"), {}),
            ("tiff_palette", im.convert("P"), {}),
        ]
        for name, picture, kwargs in tiffs:
            buf = io.BytesIO()
            picture.save(buf, format="TIFF", **kwargs)
            put("fuzz_image_readers", f"{name}_{i}", buf.getvalue())
        buf = io.BytesIO()
        im.convert("P").save(buf, format="PNG")
        put("fuzz_image_readers", f"png_palette_{i}", buf.getvalue())

    # ---- Settings, driver configuration, driver modules ------------------------------------
    put("fuzz_settings", "device", b"[Device]\nLastOpenedDeviceID=258\n")
    put("fuzz_settings", "sections", b"; comment\n[Other]\nLastOpenedDeviceID=1\n[ device ]\r\n"
        b"  lastopeneddeviceid = 0x103  \r\nOtherKey=-7\n[Device]\nLastOpenedDeviceID=9\n")
    put("fuzz_settings", "empty_value", b"[Device]\nLastOpenedDeviceID=\nOtherKey=+12abc\n")
    put("fuzz_sim_config", "types", b"log = /tmp/sim.log\ndelay_ms = 0\n[type1]\ninstances = 0 1\n"
        b"flat_size = 400x400\nscores = 10 40 80 90 85\nregister.156 = 1\n[type3]\nfinger_on = 1\n")
    put("fuzz_sim_config", "bad", b"[type2]\nroll_size = 640\n")
    # Driver modules: the start of each real one (where its program headers and the version
    # note lie), and the smallest ELF files that carry the note, 64 and 32-bit.
    if os.path.isdir(driver_dir):
        for root, _, files in os.walk(driver_dir):
            for n in files:
                if n.endswith(".so"):
                    rel = os.path.relpath(os.path.join(root, n), driver_dir).replace(os.sep, "_")
                    with open(os.path.join(root, n), "rb") as f:
                        put("fuzz_module_version", rel, f.read(MODULE_SEED_BYTES))
    desc = struct.pack("<6I", 0xFEEF04BD, 0x10000, 0x10002, 0x00000000, 1, 0x04B00409)
    note = struct.pack("<III", 7, len(desc), 1) + b"Tavrin\0\0" + desc
    at64 = 64 + 56
    elf64 = (b"\x7fELF\x02\x01\x01" + bytes(9) + struct.pack("<HHIQQQIHHHHHH", 3, 62, 1, 0, 64, 0, 0, 64, 56, 1, 64, 0, 0)
             + struct.pack("<IIQQQQQQ", 4, 4, at64, 0, 0, len(note), len(note), 4) + note)
    put("fuzz_module_version", "minimal64", elf64)
    at32 = 52 + 32
    elf32 = (b"\x7fELF\x01\x01\x01" + bytes(9) + struct.pack("<HHIIIIIHHHHHH", 3, 3, 1, 0, 52, 0, 0, 52, 32, 1, 40, 0, 0)
             + struct.pack("<IIIIIIII", 4, at32, 0, 0, len(note), len(note), 4, 4) + note)
    put("fuzz_module_version", "minimal32", elf32)

    counts = {t: len(os.listdir(os.path.join(out_dir, t))) for t in sorted(os.listdir(out_dir))}
    print("make_corpus: " + ", ".join(f"{t} {n}" for t, n in counts.items()))


main()
