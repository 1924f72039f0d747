"""What the yarrowin2 tests share: the model's eye and the summary, computed independently of the
tool, and the decoding of the model's trace for one lane."""
import json
import math
import os
import re
import struct

from kvtest import ToolCase

PHASE_RING = [78, 76, 74, 72, 70, 68, 66, 64, 48, 50, 52, 54, 56, 58, 60, 62, 46, 44, 42, 40,
              38, 36, 34, 32, 16, 18, 20, 22, 24, 26, 28, 30, 14, 12, 10, 8, 6, 4, 2, 0,
              144, 146, 148, 150, 152, 154, 156, 158, 142, 140, 138, 136, 134, 132, 130, 128, 112, 114, 116, 118,
              120, 122, 124, 126, 110, 108, 106, 104, 102, 100, 98, 96, 80, 82, 84, 86, 88, 90, 92, 94]

# A small scan: SLC codes near the top of the range (range 8, 16 DAC rows), two patterns, and an eye
# of 5 codes around code 248.
SMALL_SCAN = ["serdes.slc.even=250,246,250,246", "serdes.slc.odd=252,244,252,244", "serdes.eye.code=248",
              "serdes.eye.height=5", "serdes.patterns.even=6,4", "serdes.patterns.odd=6,4"]


def column_of(ring_index):
    return (ring_index - ring_index // 8) % 70


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def model_eye(column, code, centre_column, centre_code=248, width=12.0, height=5.0):
    """The model's synthetic eye: the fraction of samples counted at a phase column and odd code."""
    d = abs(column - centre_column) % 70
    d = 70 - d if d > 35 else d
    h = height * (1.0 - (d / width) * (d / width)) if d < width else 0.0
    distance = abs(code - centre_code)
    return 0.0 if distance <= h else min(1.0, (distance - h) / 16.0)


def summary(doc):
    """The eye summary computed from the JSON document, as the tool's summary lines."""
    vals = doc["m_eye_vals"]
    p = len(doc["pttrn_list"])
    d = len(vals[0]) if p else 0
    c = len(vals[0][0]) if d else 0
    rows = d - 1
    lines = ["length_pttrn_list %3d, num_dac_steps %3d, num_phs_steps %3d " % (p, rows, c)]
    diff = [[[0.0] * c for _ in range(max(d, 1))] for _ in range(p)]
    s = [[0.0] * c for _ in range(max(d, 1))]
    if rows > 1:
        for q in range(p):
            for r in range(d - 2):
                for col in range(c):
                    diff[q][r][col] = f32(abs(f32(vals[q][r][col]) - f32(vals[q][r + 1][col])))
        for r in range(rows - 1):
            for col in range(c):
                acc = 0.0
                for q in range(p):
                    acc = f32(acc + diff[q][r][col])
                s[r][col] = acc
    t = [[0.0] * c for _ in range(max(rows, 1))]
    for r in range(rows):
        for col in range(c):
            above = s[r + 1][col] if r + 1 < rows else 0.0
            t[r][col] = s[0][col] if r == 0 else f32(f32(s[r - 1][col] + s[r][col]) + above)
    m = max([v for row in t[:rows] for v in row] + [0.0])
    if m <= 0.0 or rows < 1 or c < 1:
        return lines + ["Eye width:  n/a", "Eye height: n/a"]

    def is_open(r, col):
        return int(f32(f32(t[r][col] / m) * 512.0)) == 0

    x, y = (2 * c) // 3, rows // 2
    width = 0
    col = x + 1
    while col < c - 1 and is_open(y, col):
        width, col = width + 1, col + 1
    col = x
    while col >= 1 and is_open(y, col):
        width, col = width + 1, col - 1
    height = 0
    r = y + 1
    while r < rows - 1 and is_open(r, x):
        height, r = height + 1, r + 1
    r = y
    while r >= 0 and is_open(r, x):
        height, r = height + 1, r - 1
    lines.append("Eye width:  %3d cells, %10.6f UI" % (width, f32(width * 1.5 / c)))
    lines.append("Eye height: %3d cells, %10.6f mV" % (height, f32(height * 650.0 / rows)))
    return lines


class YarrowinCase(ToolCase):
    def setUp(self):
        super().setUp()
        self.kvsim("init")
        self.out_path = os.path.join(self.dir, "eye.json")

    def yarrowin2(self, *args, **kw):
        return self.run_tool("yarrowin2", *args, **kw)

    @staticmethod
    def lane_writes(result, lane=0):
        """The lane's register writes (address, value) in order, 0x44000-0x443FF of the lane."""
        base = 0x44000 + 0x400 * lane
        return [(a, v) for k, a, v in result.bus() if k == "wr" and base <= a < base + 0x400]

    @staticmethod
    def events(result, prefix):
        return [line for line in result.trace if line.startswith(prefix)]

    def load_json(self):
        with open(self.out_path, encoding="utf-8") as f:
            return json.load(f)

    def scan_collections(self, result, lane=0, bypass=False):
        """For every collection before the end's path check: (samples, count, phase column, odd code).
        With the bypass the phase is set through 0x44318 and the odd target is selector 24."""
        out = []
        phase_code = None
        odd_code = None
        base = 0x44000 + 0x400 * lane
        phase_register = base + (0x318 if bypass else 0x310)
        for line in result.trace:
            m = re.match(r"wr ([0-9A-F]{8}) ([0-9A-F]{8})", line)
            if m and int(m.group(1), 16) == phase_register:
                phase_code = int(m.group(2), 16) & 0xFF
            if m and int(m.group(1), 16) == base + 0x214 and (int(m.group(2), 16) >> 14) & 3 == 1:
                break   # the path check after the scan
            m = re.match(r"ev serdes lane %d code selector %d = (\d+)" % (lane, 24 if bypass else 25), line)
            if m:
                odd_code = int(m.group(1))
            m = re.match(r"ev serdes lane %d collection (\d+) samples: count (\d+), second (\d+)" % lane, line)
            if m:
                out.append((int(m.group(1)), int(m.group(2)), column_of(PHASE_RING.index(phase_code)), odd_code))
        return out
