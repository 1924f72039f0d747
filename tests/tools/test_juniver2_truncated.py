"""Images cut short at each boundary of the layout: juniver2 -i shows what lies past the end as
[OUT OF BOUNDS] (or stops the header there) and -u changes only digest bytes whose ranges the file
holds; the sanitizer build fails any read past the end. One golden table of the status lines."""
import hashlib
import os
import unittest

from clxtest import HEADER, ClxCase, payloads, read, status_lines, write
from test_juniver2_update import digest_bytes

# Header boundaries (NCB, demotion block, reserved, descriptor) of both headers, then the payloads'
# ends in the maker's small layout: MAC 0x3000-0x31FF, PHY -0x33FF, PCIe SerDes -0x347F, KR SerDes
# -0x34FF, custom block 0x3500-0x361F.
CUTS = [0, 1, 0x20, 0x8FF, 0x900, 0xEFF, 0xF00, 0xFFF, 0x1000, 0x17FF, 0x1800, 0x1801,
        0x2100, 0x2700, 0x2800, 0x2FFF, 0x3000, 0x31FF, 0x3200, 0x3400, 0x3480, 0x3500, 0x361F, 0x3620]


class Truncated(ClxCase):
    def test_display_and_update(self):
        full = read(self.make("full.clx"))
        allowed = digest_bytes(full)
        table = []
        for cut in CUTS:
            with self.subTest(cut=hex(cut)):
                path = os.path.join(self.dir, "cut.clx")
                write(path, full[:cut])
                _, out = self.juniver2("-i", path)
                table.append("%#06x:\n%s" % (cut, "".join("    %s\n" % line for line in status_lines(out))))

                output = os.path.join(self.dir, "out.clx")
                stale = bytearray(full[:cut])
                for at in range(0, cut, 0x97):
                    if at not in allowed and at % HEADER >= 0x20:   # keep the headers present or absent
                        stale[at] ^= 0x10
                write(path, stale)
                self.juniver2("-u", path, output)
                after = read(output)
                self.assertEqual(len(after), cut)
                self.assertLessEqual({i for i in range(cut) if after[i] != stale[i]}, allowed)
                # Every digest field the file holds whole, over a range it holds whole, is right again.
                for base in (0, HEADER):
                    if cut < base + 0x1800 or not any(after[base:base + HEADER]):
                        continue
                    for name, at, start, length in payloads(after, base):
                        if start + length <= cut:
                            self.assertEqual(bytes(after[base + at:base + at + 32]),
                                             hashlib.sha256(after[start:start + length]).digest(), name)
        self.assertGolden("".join(table), os.path.join("juniver2", "truncated.txt"))


if __name__ == "__main__":
    unittest.main()
