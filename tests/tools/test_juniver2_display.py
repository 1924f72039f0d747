"""juniver2 -i as a user runs it: whole goldens of a good image, one with header 1 absent, a relaxed-signed
one and one with a demotion block; the status lines (one golden table) of images with each hash broken in
turn, a changed signature byte (ERROR), a descriptor changed after signing (INVALID), the relaxed cases,
empty and out-of-range payloads. juniver2 never opens a device: the model's trace stays empty."""
import os
import struct
import unittest

from clxtest import (CUSTOM_LENGTH, CUSTOM_POINTER, HEADER, KR_LENGTH, MAC_DRAM, MAC_IRAM, MAC_POINTER,
                     PCIE_LENGTH, PHY_POINTER, RELAXED_FLAG, SECDESC, SECDESC_SIGN, ClxCase, is_status, read,
                     rehash_header, status_lines, word, write)


def put(data, offset, value):
    struct.pack_into("<I", data, offset, value)


def flip(offset):
    def edit(data):
        data[offset] ^= 0x01
    return edit


def payload_byte(pointer_field):
    """Flips the first byte of the payload that header 0's pointer field names (shared by header 1)."""
    def edit(data):
        data[word(data, pointer_field)] ^= 0x01
    return edit


def rehashed(*edits):
    """Edits, then the descriptor and NCB hashes of both headers made again: only signatures stay stale."""
    def edit(data):
        for e in edits:
            e(data)
        for base in (0, HEADER):
            rehash_header(data, base)
    return edit


def field(offset, value, base=0):
    def edit(data):
        put(data, base + offset, value)
    return edit


# (case, maker options, edit). Payload edits break a hash in both headers, header edits in header 0 only.
STATUS_CASES = [
    ("good", [], None),
    ("ncbHash broken", [], flip(0x80)),
    ("secDescHash broken", [], flip(SECDESC + 0x50)),
    ("customBlockHash broken", [], payload_byte(CUSTOM_POINTER)),
    ("macImageHash broken", [], payload_byte(MAC_POINTER)),
    ("phyImageHash broken", [], payload_byte(PHY_POINTER)),
    ("pcieSerdesCodeHash broken", [], payload_byte(0x1008)),
    ("krSerdesCodeHash broken", [], payload_byte(0x100C)),
    ("signature byte changed", [], rehashed(flip(SECDESC_SIGN + 0x40))),
    ("descriptor byte changed after signing", [], rehashed(flip(SECDESC + 0x600))),
    ("relaxed signing", ["--relaxed"], None),
    ("relaxed: pointer changed, outside the signed bytes", ["--relaxed"], rehashed(field(0x1018, 0x1234))),
    ("relaxed: length changed, inside the signed bytes", ["--relaxed"], rehashed(field(KR_LENGTH, 0x10))),
    ("relaxed flag set over a full signature", [], rehashed(field(RELAXED_FLAG, 1))),
    ("full signature checked when the flag is clear", ["--relaxed"], rehashed(field(RELAXED_FLAG, 0))),
    ("no custom block", ["--custom-length", "0"], None),
    ("custom block of 16 bytes", ["--custom-length", "16"], None),
    ("PCIe SerDes length 0", [], rehashed(field(PCIE_LENGTH, 0))),
    ("MAC past the image end", [], rehashed(field(MAC_POINTER, 0x3F00))),
    ("MAC lengths wrapping at 32 bits", [], rehashed(field(MAC_IRAM, 0xFFFFFFF0), field(MAC_DRAM, 0x10))),
    ("custom block past the image end", [], rehashed(field(CUSTOM_POINTER, 0x3F00), field(CUSTOM_LENGTH, 16))),
    ("demotion block", ["--demotion"], None),
    ("demotion block changed after signing", ["--demotion"], rehashed(flip(0x910))),
    ("demotion signature changed", ["--demotion"], rehashed(flip(0x7C0))),
    ("header 1 absent", ["--no-header1"], None),
    ("header 0 absent", [], lambda data: data.__setitem__(slice(0, HEADER), bytes(HEADER))),
]


class Display(ClxCase):
    def display(self, path):
        before = read(path)
        _, out = self.juniver2("-i", path)
        self.assertEqual(read(path), before)
        return out

    def test_whole_goldens(self):
        for golden, options in [("good.txt", []), ("header1_absent.txt", ["--no-header1"]),
                                ("relaxed.txt", ["--relaxed"]), ("demotion.txt", ["--demotion"])]:
            with self.subTest(golden=golden):
                self.assertGolden(self.display(self.make("image.clx", *options)), os.path.join("juniver2", golden))

    def test_the_same_on_every_run(self):
        first = read(self.make("a.clx"))
        self.assertEqual(read(self.make("b.clx")), first)

    def test_status_lines(self):
        """Every case's status lines, one table; the rest of each output is the good image's wherever
        the case leaves the printed fields alone."""
        table = []
        good_lines = None
        for name, options, edit in STATUS_CASES:
            with self.subTest(case=name):
                path = self.make("image.clx", *options)
                if edit:
                    data = read(path)
                    edit(data)
                    write(path, data)
                out = self.display(path)
                if name == "good":
                    good_lines = [line for line in out.splitlines() if not is_status(line)]
                elif name.endswith("broken") and name != "ncbHash broken":
                    self.assertEqual([line for line in out.splitlines() if not is_status(line)], good_lines)
                table.append("%s:\n%s" % (name, "".join("    %s\n" % line for line in status_lines(out))))
        self.assertGolden("".join(table), os.path.join("juniver2", "statuses.txt"))

    def test_oversized_tlv_counts(self):
        """A count larger than its area's room is printed as stored; its entries stop at the area's end."""
        path = self.make()
        data = read(path)
        put(data, 0x910, 0xFFFFFFFF)
        put(data, SECDESC + 0x1A0, 64)
        put(data, SECDESC + 0x4A0, 0x80000000)
        write(path, data)
        lines = self.display(path).splitlines()
        for label, room in (("tlvs[4294967295]:", 19), ("pcieTlvs[64]:", 63), ("configTlvs[2147483648]:", 71)):
            at = lines.index("    " + label)
            entries = [line for line in lines[at + 1:at + 1 + room + 1] if line.startswith("        0x")]
            self.assertEqual(len(entries), room, label)


if __name__ == "__main__":
    unittest.main()
