"""fostrel2 as a user runs it: decoding binary logs with the test catalogue (-f), the catalogue's
errors, and captures of the model's firmware log window played from a script (restarts, the record
number wrapping, the heartbeat wrapping, torn and stuck snapshots, damaged rings)."""
import os
import shutil
import signal
import subprocess
import time
import unittest

import fwlogmake as fm
from kvtest import BIN, DATA, ToolCase

CATALOGUE = os.path.join(DATA, "fostrel2", "mdbgconstants.yaml")
RING = 2044
BANNER = ">" * 80 + "\n>" + " " * 33 + "MAC FW RESET" + " " * 34 + "\n" + ">" * 80 + "\n"


class FostrelCase(ToolCase):
    def write(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb" if isinstance(data, bytes) else "w") as f:
            f.write(data)
        return path

    def decode(self, data, *args, code=0, catalogue=CATALOGUE):
        """fostrel2 -p=CATALOGUE -f FILE: the output after "Text MAC log:" and its empty line."""
        path = self.write("log.bin", data)
        _, out = self.run_tool("fostrel2", "-p=" + catalogue, "-f", path, *args, code=code, opened=False)
        return out


class CommandLine(FostrelCase):
    def test_help(self):
        _, out = self.run_tool("fostrel2", "-h", opened=False)
        self.assertUsage(out, "fostrel2/usage.txt")

    def test_refused(self):
        for args, code, text in [
            (["-t", "Pci"], 1, "Error: Unrecognized HW Interface type - 'Pci'\n"),
            (["extra"], 1, "%s: unrecognized argument 'extra'\n" % os.path.join(BIN, "fostrel2")),
            (["-n", ""], 61, "Error: Failed to parse timeout - ''\n"),
            (["-n", "-1"], 61, "Error: Failed to parse timeout - '-1'\n"),
            (["-n", "5s"], 61, "Error: Failed to parse timeout - '5s'\n"),
            (["-f", "/nonexistent/log.bin"], 67, "Error: Unable to open file '%s/mdbgconstants.yaml' for log parsing\n"
             % os.path.realpath(BIN)),
            (["-p=/nonexistent.yaml"], 67, "Error: Unable to open file '/nonexistent.yaml' for log parsing\n"),
        ]:
            with self.subTest(args=args):
                _, out = self.run_tool("fostrel2", *args, code=code, opened=False)
                self.assertEqual(out, text)

    def test_missing_input(self):
        _, out = self.run_tool("fostrel2", "-p=" + CATALOGUE, "-f", os.path.join(self.dir, "none.bin"), code=67,
                               opened=False)
        self.assertEqual(out, "Error: Failed to open file '%s' for reading\n" % os.path.join(self.dir, "none.bin"))

    def test_output_is_input(self):
        data = fm.record(1, 0)
        path = self.write("log.bin", data)
        link = os.path.join(self.dir, "same.bin")
        os.link(path, link)
        _, out = self.run_tool("fostrel2", "-p=" + CATALOGUE, "-f", path, "-o", link, code=67, opened=False)
        self.assertEqual(out, "Error: Output file '%s' is the input file\n" % link)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), data)

    def test_default_catalogue_beside_program(self):
        # -f alone takes mdbgconstants.yaml from the program's folder, whatever the current folder.
        folder = os.path.join(self.dir, "bin")
        os.mkdir(folder)
        shutil.copy(os.path.join(BIN, "fostrel2"), folder)
        shutil.copy(CATALOGUE, folder)
        path = self.write("log.bin", fm.record(1, 0) + fm.record(2, 3, fm.string("eth1")))
        r = self.run_prog(os.path.join(folder, "fostrel2"), "-f", path)
        self.assertEqual(r.code, 0, r.out)
        self.assertTrue(r.out.endswith("Text MAC log:\n\nFirmware started\nPort name 'eth1'\n"), r.out)

    def test_text_file(self):
        path = self.write("log.bin", fm.record(1, 0))
        text = os.path.join(self.dir, "log.txt")
        _, out = self.run_tool("fostrel2", "-p=" + CATALOGUE, "-f", path, "-o", text, opened=False)
        self.assertEqual(out, "Writing text MAC log to '%s'\n" % text)
        with open(text) as f:
            self.assertEqual(f.read(), "Firmware started\n")


class Decoding(FostrelCase):
    def test_every_argument_type(self):
        out = self.decode(b"".join(fm.catalogue_records()))
        self.assertGolden(out, "fostrel2/every_type.txt")

    def test_ring_order(self):
        # A ring that wrapped: the oldest record (the first drop in TR numbers) comes first.
        data = b"".join(fm.record(tr, 3, fm.string("r%d" % tr)) for tr in (10, 11, 12, 3, 4))
        self.assertEqual(self.decode(data), "Text MAC log:\n\n" + "".join(
            "Port name 'r%d'\n" % tr for tr in (3, 4, 10, 11, 12)))

    def test_damaged_records(self):
        cases = [
            ("unknown index", fm.record(1, 99), "ERROR parsing trace. ID 0x0063 / TR 0x0001: can't find message info\n"),
            ("long list", fm.record(1, 5, long=True), "ERROR parsing trace. ID 0x0405 / TR 0x0001: can't find message info\n"),
            ("argument count", fm.record(2, 1, fm.u8(1)), "ERROR parsing trace. ID 0x1001 / TR 0x0002: wrong number of arguments\n"),
            ("argument past the record", fm.record(3, 2, fm.u32(1), fm.u16(2)),
             "ERROR parsing trace. ID 0x2002 / TR 0x0003: message overflow\n"),
            ("string past the record", fm.record(4, 3, b"\x20abc"), "ERROR parsing trace. ID 0x1003 / TR 0x0004: message overflow\n"),
            ("string one byte past the record", fm.record(4, 3, b"\x04abc"),
             "ERROR parsing trace. ID 0x1003 / TR 0x0004: message overflow\n"),
            ("short timestamped record", fm.record(5, 0, ts=1, length=8)[:8],
             "ERROR parsing trace. ID 0x0800 / TR 0x0005: message overflow\n"),
            # Beside it, sound: a timestamped record without arguments is exactly its 10-byte header.
            ("timestamped record without arguments", fm.record(5, 0, ts=4000000000),
             "4000000000 Firmware started\n"),
            ("unknown type", fm.record(6, 10, fm.u32(1)), "ERROR parsing trace. ID 0x100A / TR 0x0006: unknown argument type\n"),
        ]
        for name, data, text in cases:
            with self.subTest(name):
                out = self.decode(data + fm.record(100, 0))
                self.assertEqual(out, "Text MAC log:\n\n" + text + "Firmware started\n")

    def test_buffer_ends(self):
        # A 6-byte record ending the file is decoded; a record running past the end is not.
        self.assertEqual(self.decode(fm.record(1, 3, fm.string("a")) + fm.record(2, 0)),
                         "Text MAC log:\n\nPort name 'a'\nFirmware started\n")
        self.assertEqual(self.decode(fm.record(1, 0) + fm.record(2, 3, fm.string("abcdef"))[:-2]),
                         "Text MAC log:\n\nFirmware started\n")

    def test_empty_record(self):
        out = self.decode(fm.record(1, 0) + b"\xff\xff" + b"\x00" * 6 + fm.record(2, 0))
        self.assertEqual(out, "Text MAC log:\n\nFirmware started\n"
                              "Fatal: Encountered an empty message at 8, terminating program\n")


class CatalogueFiles(FostrelCase):
    def catalogue(self, text, code):
        path = self.write("cat.yaml", text)
        return self.decode(fm.record(1, 0) + fm.record(2, 1, long=True), code=code, catalogue=path)

    def test_errors(self):
        entry = "short_msg_info:\n  - name: A\n    fmt: \"%s\"\n    args: %s\n"
        for name, text, message in [
            ("top-level key", "other_info: []\n", "Error: Wrong yaml format at 1,1 (event 6)\n"),
            ("args two", entry % ("x %d", "two"), "Error: Failed to parse argument type - 'two' at 4,11\n"),
            ("args empty", entry % ("x %d", "''"), "Error: Failed to parse argument type - '' at 4,11\n"),
            ("syntax", "short_msg_info: [\n", "Error: Wrong yaml syntax at 2,1: did not find expected node content\n"),
            ("list of scalars", "short_msg_info: [1]\n", "Error: Wrong yaml format at 1,18 (event 6)\n"),
        ] + [("format " + fmt, entry % (fmt, args), "Error: Failed to parse message format - '%s' at 5,1\n" % fmt)
             for fmt, args in [("%n", "0"), ("%*d", "[0, 0]"), ("%1$d", "0"), ("%d %d", "0"), ("%s", "0"),
                               ("%d", "3"), ("%ls", "3"), ("%", "0"), ("%f", "1"), ("%n", "7"),
                               ("%256d", "0"), ("%.256u", "2"), ("%999999999d", "0"), ("%1.300s", "3")]]:
            with self.subTest(name):
                self.assertEqual(self.catalogue(text, 61), message)

    def test_accepted(self):
        # Missing keys and lists take their defaults; an unknown field is only a warning; the long
        # list may come first and a repeated key appends to its list.
        text = ("long_msg_info:\n  - {}\n  - name: L\n    fmt: long %u\n    args: [0x2]\n    level: 3\n"
                "short_msg_info:\n  - fmt: first\nshort_msg_info:\n  - fmt: '%%, %d%%'\n    args: 017\n")
        out = self.catalogue(text, 0)
        self.assertEqual(out, "Warning: Ignoring unknown msg_info field - 'level'\nText MAC log:\n\nfirst\n"
                              "ERROR parsing trace. ID 0x0401 / TR 0x0002: wrong number of arguments\n")

    def test_widest_field(self):
        # A width or precision of 255 loads, and prints in full.
        path = self.write("cat.yaml", "short_msg_info:\n  - name: W\n    fmt: \"[%255d|%.255u]\"\n    args: [2, 2]\n")
        out = self.decode(fm.record(1, 0, fm.u32(7), fm.u32(8)), catalogue=path)
        self.assertEqual(out, "Text MAC log:\n\n[" + " " * 254 + "7|" + "0" * 254 + "8]\n")

    def test_empty_file(self):
        self.assertEqual(self.catalogue("", 0), "Text MAC log:\n\n"
                         "ERROR parsing trace. ID 0x0000 / TR 0x0001: can't find message info\n"
                         "ERROR parsing trace. ID 0x0401 / TR 0x0002: can't find message info\n")


class Capture(FostrelCase):
    """Captures of the model's log window played from a script, one record a poll."""

    def setUp(self):
        super().setUp()
        self.kvsim("init")

    def script(self, records, **knobs):
        """The records, then an empty one that ends the capture once they are all out (so that a
        slow machine cannot cut a run short)."""
        if not knobs.keys() & {"empty", "odd", "overrun"}:
            knobs["empty"] = str(len(records))
            records = records + [fm.record(0, 0)]
        path = self.write("script.bin", b"".join(records))
        self.kvsim("set", "fwlog.script=" + path, *("fwlog.%s=%s" % (k, v) for k, v in knobs.items()))

    def capture(self, *args, code=0, seconds="100"):
        binary = os.path.join(self.dir, "q5_trace.bin")
        r, out = self.run_tool("fostrel2", "-b", binary, "-n", seconds, *args, code=code)
        with open(binary, "rb") as f:
            return r, out, f.read()

    def run_records(self, count, first_tr=1):
        """Records of every size, so that the ring wraps a few times over the run."""
        return [fm.record(first_tr + i, 5, fm.u8(i & 0xFF), fm.string("%d" % i * (i % 60)), ts=1000 + i)
                for i in range(count)]

    def test_restart(self):
        before, after = self.run_records(40), self.run_records(20)
        self.script(before + after, restart="40")
        r, out, binary = self.capture("-p=" + CATALOGUE)
        self.assertEqual(binary, b"".join(before + after))
        self.assertEqual(out.count(BANNER), 1)
        self.assertGolden(out.replace(self.dir, "DIR"), "fostrel2/capture_restart.txt")
        # It only reads the chip: the heartbeat, then the sequence word, the ring and the word again.
        bus = r.bus()
        self.assertEqual({kind for kind, _, _ in bus}, {"rd"})
        self.assertEqual([a for _, a, _ in bus[:3]], [0x13610, 0x13800, 0x13804])
        self.assertEqual(bus[513][1], 0x13800)
        self.assertEqual(len([line for line in r.trace if line.startswith("ev fwlog record")]), 61)

    def test_record_number_wraps(self):
        # After 0xFFFF, lower numbers wait for a restart; the restart's records come out again.
        old = [fm.record(tr, 0) for tr in (0xFFFD, 0xFFFE, 0xFFFF, 0, 1)]
        new = [fm.record(tr, 0) for tr in (0, 1)]
        self.script(old + new, restart="5")
        _, _, binary = self.capture()
        self.assertEqual(binary, b"".join(old[:3] + new))

    def test_heartbeat_wrap_is_no_restart(self):
        records = self.run_records(30)
        self.kvsim("set", "reg.0x13610=0xFFF00001")
        self.script(records)
        _, out, binary = self.capture("-p=" + CATALOGUE)
        self.assertEqual(binary, b"".join(records))
        self.assertNotIn("MAC FW RESET", out)

    def test_snapshot_faults(self):
        records = self.run_records(25)
        for knobs, expected in [
            ({"torn": "7"}, records),                    # the firmware writes during the copies
            ({"odd": "forever"}, []),                    # never consistent: nothing is written
            ({"empty": "4"}, records[:4]),               # an empty record ends the capture
            ({"overrun": "3", "rate": "25"}, records[:3]),   # a record running past the ring stops the walk
        ]:
            with self.subTest(knobs):
                self.kvsim("init")
                self.script(records, **knobs)
                _, out, binary = self.capture(seconds="100" if "torn" in knobs else "1")
                self.assertEqual(binary, b"".join(expected))
                self.assertEqual("Fatal: Encountered" in out, "odd" not in knobs and "overrun" not in knobs)

    def test_snapshot_tries_on_the_bus(self):
        # A try whose sequence word is odd, or differs after the copy, is made again at once, up to
        # five tries a poll; a write that lands before the first read leaves the copy consistent.
        heartbeat, sequence = 0x13610, 0x13800
        ring = list(range(0x13804, 0x14000, 4))
        whole = [sequence] + ring + [sequence]
        records = self.run_records(4)
        for knobs, poll in [
            ({}, [heartbeat] + whole),
            ({"odd": "2"}, [heartbeat, sequence, sequence] + whole),
            ({"odd": "5"}, [heartbeat] + [sequence] * 5 + [heartbeat] + whole),
            ({"torn": "1"}, [heartbeat] + whole),
            ({"torn": "2"}, [heartbeat, sequence] + ring + [sequence] + whole),
        ]:
            with self.subTest(knobs):
                self.kvsim("init")
                self.script(records, empty="3", **knobs)   # the last record, empty, ends the capture
                r, _, binary = self.capture()
                self.assertEqual(binary, b"".join(records[:3]))
                expected = poll + [heartbeat]
                self.assertEqual([a for _, a, _ in r.bus()[:len(expected)]], expected)

    def test_binary_only(self):
        # Without -p there is no text; -o alone changes nothing.
        self.script(self.run_records(3))
        text = os.path.join(self.dir, "out.txt")
        _, out, binary = self.capture("-o", text)
        self.assertTrue(out.startswith("Connected to device '0000-01:00.0'\nWriting binary MAC log to '%s'\n"
                                       % os.path.join(self.dir, "q5_trace.bin")), out)
        self.assertNotIn("Text MAC log", out)
        self.assertFalse(os.path.exists(text))
        self.assertEqual(binary, b"".join(self.run_records(3)))

    def test_binary_log_not_created(self):
        path = os.path.join(self.dir, "none", "q5.bin")
        _, out = self.run_tool("fostrel2", "-b", path, "-n", "1", code=67)
        self.assertTrue(out.endswith("Error: Failed to open file '%s' for writing\n" % path), out)

    def test_ctrl_c(self):
        records = self.run_records(5)
        self.script(records, empty="99")   # no end of its own: only Ctrl-C stops it
        binary = os.path.join(self.dir, "q5_trace.bin")
        self.clear_trace()
        proc = self.spawn([os.path.join(BIN, "fostrel2"), "-b", binary], stdout=subprocess.PIPE, env=self.env(),
                          text=True)
        # Ctrl-C once every record is in the file (a loaded machine may need more than a second).
        wanted = len(b"".join(records))
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and (not os.path.exists(binary) or os.path.getsize(binary) < wanted):
            time.sleep(0.05)
        proc.send_signal(signal.SIGINT)
        out, _ = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 0, out)
        with open(binary, "rb") as f:
            self.assertEqual(f.read(), b"".join(records))


if __name__ == "__main__":
    unittest.main()
