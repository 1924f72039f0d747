"""simbrel2 as a user runs it against the controller model: one debug mux, the DMA-engine dump, and
the command line. The model's muxes answer mux_value(data register, control value), so a wrong
control write or data register shows in the values; the trace shows each control write before its
data read."""
import os
import unittest

from kvtest import BIN, ToolCase


def mux_value(data, control):
    """The model's debug-mux entry: a 32-bit finaliser of both."""
    h = (data * 0x9E3779B1 + control) & 0xFFFFFFFF
    h ^= h >> 16
    h = (h * 0x85EBCA6B) & 0xFFFFFFFF
    h ^= h >> 13
    h = (h * 0xC2B2AE35) & 0xFFFFFFFF
    h ^= h >> 16
    return h


def mux_lines(data, indices, enable):
    return "".join("Mux index: %10u, value: 0x%08x\n" % (i, mux_value(data, enable + i)) for i in indices)


CONNECTED = "Connected to device '0000-01:00.0'\n"


class SimbrelCase(ToolCase):
    def setUp(self):
        super().setUp()
        self.kvsim("init")

    def simbrel2(self, *args, **kw):
        return self.run_tool("simbrel2", *args, **kw)

    def mux_accesses(self, result, control, data):
        """The bus accesses of the run to the mux's two registers, in order."""
        return [(k, a, v) for k, a, v in result.bus() if a in (control, data)]


class MuxDump(SimbrelCase):
    def test_whole_mux_with_defaults(self):
        r, out = self.simbrel2("--ctrl", "0x1400")
        self.assertEqual(out, CONNECTED + mux_lines(0x1404, range(256), 0x100))
        expected = []
        for i in range(256):
            expected += [("wr", 0x1400, 0x100 + i), ("rd", 0x1404, mux_value(0x1404, 0x100 + i))]
        self.assertEqual(self.mux_accesses(r, 0x1400, 0x1404), expected)

    def test_size_step_data_and_enable(self):
        cases = [
            (["--size", "0"], 0x1404, [], 0x100),
            (["--inc", "0x10"], 0x1404, range(0, 256, 16), 0x100),
            (["-s", "3", "-e", "0"], 0x1404, range(3), 0),
            (["-size", "5", "-inc", "2", "-enable", "0x200"], 0x1404, range(0, 5, 2), 0x200),
            (["--size", "0x80000000", "--inc", "0x7FFFFFFF"], 0x1404, [0, 0x7FFFFFFF], 0x100),
        ]
        for args, data, indices, enable in cases:
            with self.subTest(args=args):
                r, out = self.simbrel2("--ctrl", "0x1400", *args)
                self.assertEqual(out, CONNECTED + mux_lines(data, indices, enable))
                writes = [v for k, a, v in r.bus() if k == "wr" and a == 0x1400]
                self.assertEqual(writes, [(enable + i) & 0xFFFFFFFF for i in indices])

    def test_other_data_register(self):
        self.kvsim("set", "reg.0x1410=0x5A5A0001")
        r, out = self.simbrel2("--ctrl", "0x1400", "--data", "0x1410", "--size", "2")
        self.assertEqual(out, CONNECTED + "Mux index:          0, value: 0x5a5a0001\n"
                                          "Mux index:          1, value: 0x5a5a0001\n")
        self.assertEqual([(k, a) for k, a, _ in r.bus() if a in (0x1400, 0x1404, 0x1410)],
                         [("wr", 0x1400), ("rd", 0x1410)] * 2)

    def test_nothing_to_dump(self):
        r, out = self.simbrel2("-d", "PCI")
        self.assertEqual(out, CONNECTED)
        self.assertEqual([a for _, a, _ in r.bus() if a not in range(0x3A0, 0x3E0)], [])


class DmaEngineDump(SimbrelCase):
    SECTIONS = [
        # (title line, number of lines up to the next title)
        ("PHI registers:", 167 + 1),
        ("PHI mux registers:", 256),
        ("TDM statistics:", None),
        ("Read TPB/TPB0 Status:", 2 + 3),
        ("TDM mux registers:", 127 + 1),
        ("TPB debug registers:", 1 + 64 + 1 + 64 + 1),
        ("TPS mux registers:", 256 + 1),
        ("THM mux registers:", 256 + 1),
        ("TPO debug registers:", 9),
        ("RDM statistics:", None),
        ("Read RPB/RPB0 Status:", 2 + 2),
        ("RPF Incoming Packet Counter:    [0] 12000261, [1] 1", 1),
        ("RPF Out to Host Packet Counter: [0] 781142547, [1] 6", 2),
        ("RPF debug registers:", 14 + 1),
        ("RRO mux registers:", 127 + 1),
        ("RPB mux registers:", 127 + 1),
        ("RDM mux registers:", 127 + 1),
        ("RPS mux registers:", 256),
    ]

    def test_sections_in_order(self):
        r, out = self.simbrel2("--debug", "--ctrl", "0x1400", "--size", "1")
        self.assertTrue(out.startswith(CONNECTED + "\nPHI registers:\nRegister 0x00001000: 0x7a100000 :"), out[:200])
        lines = out[len(CONNECTED):].split("\n")
        self.assertEqual(lines[-1], "")
        titles = [title for title, _ in self.SECTIONS]
        positions = [lines.index(title) for title in titles]
        self.assertEqual(positions, sorted(positions))
        for (title, count), at, following in zip(self.SECTIONS, positions, positions[1:] + [len(lines) - 1]):
            if count is not None:
                with self.subTest(section=title):
                    self.assertEqual(following - at - 1, count, lines[at:following])
        self.assertIn("TPB TC0 packet count: 123456", lines)
        self.assertIn("RPB TC0 packet count: 121073", lines)
        phi_mux = lines[positions[1] + 1:positions[2]]
        self.assertEqual("\n".join(phi_mux) + "\n", mux_lines(0x1404, range(256), 0x100))
        tdm = lines[positions[4] + 1:positions[4] + 128]
        self.assertEqual("\n".join(tdm) + "\n", mux_lines(0x8930, range(0, 0x7F00000, 0x100000), 0))
        tpb = lines[positions[5] + 1:positions[6] - 1]
        self.assertEqual(tpb[0], "Write in 8510 and read 8508")
        self.assertEqual("\n".join(tpb[1:65]) + "\n", mux_lines(0x8508, range(64), 0))
        self.assertEqual(tpb[65], "Write in 8510 and read 850c")
        self.assertEqual("\n".join(tpb[66:130]) + "\n", mux_lines(0x850C, range(64), 0))

    def test_register_accesses(self):
        r, _ = self.simbrel2("--debug")
        bus = r.bus()
        # 0x0BB4 bit 0 set by a read-modify-write before the PHI registers are read.
        at = [i for i, (k, a, _) in enumerate(bus) if a == 0x0BB4]
        self.assertEqual([bus[i][:2] for i in at], [("rd", 0x0BB4), ("wr", 0x0BB4)])
        self.assertEqual(bus[at[1]][2] & 1, 1)
        first_phi = next(i for i, (k, a, _) in enumerate(bus) if a == 0x1000)
        self.assertLess(at[1], first_phi)
        # Selectors written before their counts are read; the latches before the debug registers.
        order = [(k, a, v) for k, a, v in bus if a in (0x7990, 0x7994, 0x5790, 0x5794, 0x8E00, 0x8E04, 0x5518, 0x551C)]
        self.assertEqual([(k, a) for k, a, _ in order],
                         [("wr", 0x7990), ("rd", 0x7994), ("wr", 0x8E00), ("rd", 0x8E04),
                          ("wr", 0x5790), ("rd", 0x5794), ("rd", 0x5518), ("wr", 0x5518), ("wr", 0x5518),
                          ("rd", 0x551C)])
        self.assertEqual([v for k, a, v in order if k == "wr"], [8, 0x80000000, 16, 0x80000000, 0x80000000])
        self.assertIn("ev rpf counters latched", r.trace)
        self.assertIn("ev tpo counters latched", r.trace)


class CommandLine(SimbrelCase):
    def test_help(self):
        for args in (["-h"], ["--help"], ["-help"], ["--ctrl", "0x1400", "-h"]):
            with self.subTest(args=args):
                r, out = self.simbrel2(*args, opened=False)
                self.assertUsage(out, "simbrel2/usage.txt")
                self.assertEqual(r.trace, [])

    def test_refused_command_lines(self):
        program = os.path.join(BIN, "simbrel2")
        # (arguments, status, what follows the banner, a word of the parser's own diagnostic)
        cases = [
            (["--ctrl", "0x14x"], 61, "Error: Failed to parse MUX ctrl register - '0x14x'\n", None),
            (["--ctrl", "-1"], 61, "Error: Failed to parse MUX ctrl register - '-1'\n", None),
            (["--data", " -4"], 61, "Error: Failed to parse MUX data register - ' -4'\n", None),
            (["--size", "0x100000000"], 61, "Error: Failed to parse size - '0x100000000'\n", None),
            (["-s", ""], 61, "Error: Failed to parse size - ''\n", None),
            (["-e", "4294967296"], 61, "Error: Failed to parse enable flag - '4294967296'\n", None),
            (["-i", "08"], 61, "Error: Failed to parse increment step - '08'\n", None),
            (["--ctrl", "0x1400", "--inc", "0"], 61, "Error: Failed to parse increment step - '0'\n", None),
            (["--size", "0xFFFFFFFF", "--inc", "0x10"], 61, "Error: Failed to parse size - '0xFFFFFFFF'\n", None),
            (["--size", "0xFFFFFFFF", "--inc", "0x80000000"], 61, "Error: Failed to parse size - '0xFFFFFFFF'\n", None),
            (["--inc", "7", "--size", "0xFFFFFFFF"], 61, "Error: Failed to parse size - '0xFFFFFFFF'\n", None),
            (["--ctrl", "0x1400", "bogus"], 1, "%s: unrecognized argument 'bogus'\n" % program, None),
            (["-t", "Diag"], 1, "Error: Unrecognized HW Interface type - 'Diag'\n", None),
            (["--bogus"], 1, "Unknown case in parser!\n", "'--bogus'"),
            (["--ctrl"], 1, "Unknown case in parser!\n", "requires an argument"),
            (["--size", "x", "--ctrl", "y"], 61, "Error: Failed to parse size - 'x'\n", None),
        ]
        for args, code, text, diagnostic in cases:
            with self.subTest(args=args):
                r, out = self.simbrel2(*args, code=code, opened=False)
                self.assertEqual(out, text)
                if diagnostic:
                    self.assertIn(diagnostic, r.err)
                self.assertEqual(r.trace, [])

    def test_failed_open(self):
        r, out = self.simbrel2("-d", "TCP[nowhere,0]", "--ctrl", "0x1400", code=62, opened=False)
        self.assertNotIn("Mux index", out)
        self.assertEqual([line for line in r.trace if line.startswith(("rd ", "wr "))], [])


if __name__ == "__main__":
    unittest.main()
