#!/usr/bin/env python3
"""Writes samples/sample.tpl: a FeatureTemplate of 24 minutiae placed by a seeded generator
(no fingerprint behind it), for trying `tavrin template info` without a scanner."""
import random
import struct
import sys

random.seed(20261222)
n = 24
t = bytearray(32 + 4 * n)
t[4:6] = struct.pack("<h", 4)
t[6:8] = struct.pack("<h", -10)
t[13] = n
t[14:16] = struct.pack("<H", 150)
t[16:18] = struct.pack("<H", 150)
t[19] = 80
minutiae = []
for _ in range(n):
    minutiae.append((random.randint(-130, 130), random.randint(-130, 130), random.randint(0, 127), random.randint(0, 1)))
minutiae.sort(key=lambda m: -m[0])
for i, (x, y, d, kind) in enumerate(minutiae):
    o = 32 + 4 * i
    t[o] = (d << 1) | kind
    t[o + 1] = abs(x) & 0xFF
    t[o + 2] = abs(y) & 0xFF
    t[o + 3] = (0x80 if x < 0 else 0) | (0x40 if y < 0 else 0)
open(sys.argv[1] if len(sys.argv) > 1 else "samples/sample.tpl", "wb").write(bytes(t))
