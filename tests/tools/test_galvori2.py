"""galvori2 as a user runs it against the controller model: every format of the factory fuses and of
ranges, the range cut to the array, verification against a ".mask" file (its own "-f mask" output
among them), the command-line checks and a mailbox that never answers. The model's trace shows which
dwords were read."""
import os
import unittest

from efuse_tools import FuseToolCase
from kvtest import BIN

FORMATS = ("list", "table", "mem", "mask", "structured")


def read_dwords(result):
    """The dword indices the mailbox read, in order."""
    return [int(line.split()[4]) for line in result.trace if line.startswith("ev efuse read dword ")]


class GalvoriCase(FuseToolCase):
    def galvori2(self, *args, **kw):
        return self.tool("galvori2", *args, **kw)


class Formats(GalvoriCase):
    def test_every_format_of_the_factory_fuses(self):
        for fmt in FORMATS:
            with self.subTest(format=fmt):
                r, out = self.galvori2("-f", fmt)
                self.assertGolden(out, "galvori2/%s.txt" % fmt)
                self.assertEqual(read_dwords(r), list(range(192)))
        r, out = self.galvori2()
        self.assertGolden(out, "galvori2/table.txt")

    def test_ranges(self):
        # Blank-looking ranges would hide a shifted dword: these carry values, their neighbours too.
        self.kvsim("set", "fuse.3=0xFF", "fuse.4=0xA0B0C0D0", "fuse.5=0x1", "fuse.6=0xEE", "fuse.11=0x12345678")
        cases = [
            (["-s", "4", "-n", "2", "-f", "table"], "table_4_2.txt"),
            (["-s", "10", "-n", "3", "-f", "mem"], "mem_10_3.txt"),
            (["-s", "184", "-n", "8", "-f", "mask"], "mask_184_8.txt"),
            (["-s", "4", "-n", "2", "-f", "mask"], "mask_4_2.txt"),   # an inner range: dwords 3 and 6 masked out
            (["-s", "32", "-f", "structured"], "structured_32.txt"),
        ]
        for args, golden in cases:
            with self.subTest(args=args):
                r, out = self.galvori2(*args)
                self.assertGolden(out, "galvori2/" + golden)
                start, count = int(args[1]), int(args[3]) if args[2] == "-n" else 192 - int(args[1])
                self.assertEqual(read_dwords(r), list(range(start, start + count)))

    def test_pci_id_entries_of_type_1_only(self):
        # The factory fuses hold one entry {type 1, 0x1D6A, 0xC601} from byte 272; the next one begins in
        # dword 69's upper half. Only entries of type 1 are printed, whatever ids another type carries.
        factory = "vendor \t\t\t:0x1d6a\ndeviceID\t\t:0xc601\n"
        for kind, shown in [(1, "vendor \t\t\t:0x1234\ndeviceID\t\t:0x5678\n"), (2, ""), (0, "")]:
            with self.subTest(type=kind):
                self.kvsim("set", "fuse.69=0x%04XC601" % kind, "fuse.70=0x56781234")
                _, out = self.galvori2("-f", "structured")
                ids = out.split("security_access_bitmask\t:0x0000000F\n")[1].split("---")[0]
                self.assertEqual(ids, factory + shown)

    def test_list_of_a_range_that_runs_past_the_array(self):
        r, out = self.galvori2("-s", "190", "-n", "10", "-f", "list")
        self.assertEqual(out, "efuse[190] = 0x04d5839e\nefuse[191] = 0x8c442d3b\n")
        self.assertEqual(read_dwords(r), [190, 191])

    def test_count_whose_sum_passes_32_bits_is_cut_to_the_array(self):
        # start + count would wrap round below 192 in 32 bits and keep the huge count.
        fuses = self.fuses()
        for start, count in [(5, "0xFFFFFFFF"), (16, "0xFFFFFFF0"), (191, "4294967295")]:
            with self.subTest(start=start, count=count):
                r, out = self.galvori2("-s", str(start), "-n", count, "-f", "list")
                self.assertEqual(out, "".join("efuse[%03d] = 0x%08x\n" % (i, fuses[i]) for i in range(start, 192)))
                self.assertEqual(read_dwords(r), list(range(start, 192)))
        r, out = self.galvori2("-s", "5", "-n", "0xFFFFFFFF", "-f", "structured")
        self.assertTrue(out.startswith("startDw 0x5 numDw 0xBB\n"), out[:40])

    def test_empty_range_reads_nothing(self):
        r, out = self.galvori2("-s", "7", "-n", "0")
        self.assertEqual(out.count(" --------"), 192)   # every cell
        self.assertEqual(read_dwords(r), [])
        r, out = self.galvori2("-n", "0", "-f", "mem")
        self.assertEqual(out, "@00000000\n")

    def test_shadow_registers_when_the_mailbox_is_disabled(self):
        self.kvsim("set", "efuse.mailbox=disabled")
        r, out = self.galvori2("-f", "list", "-s", "31", "-n", "1")
        self.assertEqual(out, "WARNING: HW eFuse mailbox is disabled, reading from shadow registers\n"
                              "efuse[031] = 0x0002c601\n")
        self.assertIn(("rd", 0x9000 + 4 * 31, 0x0002C601), r.bus())

    def test_mem_output_read_back_by_the_library_parser(self):
        fuses = self.fuses()
        for args, first, count in [([], 0, 192), (["-s", "30", "-n", "6"], 30, 6)]:
            with self.subTest(args=args):
                _, out = self.galvori2("-f", "mem", *args)
                path = self.write("fuses.mem", out)
                r = self.run_prog("kvlib", "memparse", path)
                self.assertEqual(r.code, 0, r.out)
                self.assertEqual(r.out, "".join("%3d: 0x%08X 0xFFFFFFFF\n" % (i, fuses[i])
                                                for i in range(first, first + count)))


class Verification(GalvoriCase):
    def own_mask(self, *args):
        _, out = self.galvori2("-f", "mask", *args)
        return self.write("fuses.mask", out)

    def test_own_mask_output_verifies(self):
        path = self.own_mask()
        r, out = self.galvori2("-v", path)
        self.assertEqual(out, "Verification successful\n")
        self.assertEqual(read_dwords(r), list(range(192)))

    def test_fuse_changed_afterwards_fails_naming_the_dword(self):
        path = self.own_mask()
        self.kvsim("set", "fuse.40=0x10", "fuse.185=0x6C2AE5FB")
        _, out = self.galvori2("-v", path, code=71)
        self.assertEqual(out, "Verification errors:\n"
                              "eFuse[040] & 0xffffffff: 0x00000010 != 0x00000000\n"
                              "eFuse[185] & 0xffffffff: 0x6c2ae5fb != 0x6c2ae5f9\n")
        # Only the range read is compared.
        _, out = self.galvori2("-v", path, "-s", "41", "-n", "100")
        self.assertEqual(out, "Verification successful\n")

    def test_mask_bits_choose_what_is_compared(self):
        lines = ["0x00000000 0x00000000"] * 192
        lines[31] = "0x0000C601 0x0000FFFF"   # the chip id, revision left out
        lines[40] = "0 0x1"                   # bit 0 must be blank
        path = self.write("part.mask", "\n".join(lines) + "\n")
        _, out = self.galvori2("-v", path)
        self.assertEqual(out, "Verification successful\n")
        self.kvsim("set", "fuse.40=0x3", "fuse.31=0x0003C601")
        _, out = self.galvori2("-v", path, code=71)
        self.assertEqual(out, "Verification errors:\neFuse[040] & 0x00000001: 0x00000001 != 0x00000000\n")

    def test_empty_range_verifies(self):
        path = self.write("bad_value.mask", "\n".join(["0x1 0xFFFFFFFF"] * 192) + "\n")
        _, out = self.galvori2("-n", "0", "-v", path)
        self.assertEqual(out, "Verification successful\n")

    def test_file_errors_end_with_the_parser_status(self):
        missing = os.path.join(self.dir, "missing.mask")
        short = self.write("short.mask", "0 0\n")
        cases = [
            (missing, 67, "Error: Failed to open file '%s' for reading\n" % missing),
            (short, 61, "Error: .mask file must contain 192 lines\n"),
        ]
        for path, code, message in cases:
            with self.subTest(path=path):
                _, out = self.galvori2("-v", path, code=code)
                self.assertEqual(out, message)


class CommandLine(GalvoriCase):
    def test_help(self):
        for args in (["-h"], ["--help"], ["-help"], ["-s", "3", "-h", "-s", "500"]):
            with self.subTest(args=args):
                r, out = self.galvori2(*args, opened=False)
                self.assertUsage(out, "galvori2/usage.txt")
                self.assertEqual(r.trace, [])

    def test_refused_command_lines(self):
        program = os.path.join(BIN, "galvori2")
        cases = [
            (["-s", "192"], 61, "Error: Start dword exceeds number of eFuse dwords - 192\n"),
            (["-s", "0xFFFFFFFF"], 61, "Error: Start dword exceeds number of eFuse dwords - 192\n"),
            (["-s", "x"], 61, "Error: Failed to parse start dword - 'x'\n"),
            (["-s", "0x100000000"], 61, "Error: Failed to parse start dword - '0x100000000'\n"),
            (["-s", "-1"], 61, "Error: Failed to parse start dword - '-1'\n"),
            (["-n", "-1"], 61, "Error: Failed to parse number of dwords - '-1'\n"),
            (["-n", "12k"], 61, "Error: Failed to parse number of dwords - '12k'\n"),
            (["-f", "TABLE"], 1, "Error: Unrecognized format - TABLE\n"),
            (["-f", ""], 1, "Error: Unrecognized format - \n"),
            (["-t", "Pci"], 1, "Error: Unrecognized HW Interface type - 'Pci'\n"),
            (["-f", "list", "extra"], 1, "%s: unrecognized argument 'extra'\n" % program),
            # an earlier bad option ends the tool before a later help
            (["-s", "200", "-h"], 61, "Error: Start dword exceeds number of eFuse dwords - 192\n"),
            (["-q"], 1, ""),
            (["-s"], 1, ""),
        ]
        for args, code, text in cases:
            with self.subTest(args=args):
                r, out = self.galvori2(*args, code=code, opened=False)
                self.assertEqual(out, text)
                self.assertEqual(r.trace, [])

    def test_device_and_type(self):
        _, out = self.galvori2("-d", "pci", "-t", "PCI", "-f", "list", "-s", "31", "-n", "1")
        self.assertEqual(out, "efuse[031] = 0x0002c601\n")


class ReadFailure(GalvoriCase):
    """Waits out the 500 ms budget of one dword."""

    def test_mailbox_that_never_answers(self):
        self.kvsim("set", "efuse.read.busy=forever")
        for args in ([], ["-v", os.path.join(self.dir, "never-read.mask")]):
            with self.subTest(args=args):
                r, out = self.galvori2("-s", "3", *args, code=68)
                self.assertEqual(out, "Error: Failed to read eFuse from HW\n")
                self.assertIn("ev efuse read 0003 abandoned", r.trace)


if __name__ == "__main__":
    unittest.main()
