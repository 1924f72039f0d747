"""eFuses through the library as kvlib drives it: reading through the mailbox and the shadow registers,
burning with the programming power ramped, time-outs, refused ranges, the ".mem"/".mask" parsers and
the PHY check value. The model's trace shows what reached the chip."""
import os
import time
import unittest

from kvtest import DATA, GOLDEN, ToolCase

DEVICE = "0000-01:00.0"
WARNING = "WARNING: HW eFuse mailbox is disabled, reading from shadow registers\n"
RAMP = [0, 1, 3, 2, 6, 14, 10, 26, 30, 22, 18]
MAILBOX = range(0x3340, 0x3358)   # address, requests, status, read data
POWER = 0x3360
SHADOW = range(0x9000, 0x9300)


def fixture(name):
    return os.path.join(DATA, "efuse", name)


def events(result, prefix="ev efuse "):
    return [line[len(prefix):] for line in result.trace if line.startswith(prefix)]


def power_events(levels, enable=1, down=0):
    return ["vddq level %d enable %d power-down %d" % (level, enable, down) for level in levels]


def crc16(dwords, skip):
    """The check value, written out independently of the library: two parity bytes over GF(2^8)."""
    def times2(e):
        return ((e << 1) ^ (0x1D if e & 0x80 else 0)) & 0xFF

    a = b = 0
    for i in range(128):
        m = (dwords[i // 4] >> (8 * (i % 4))) & 0xFF
        if skip <= i < skip + 8:
            m = 0
        e = a ^ m
        a, b = b ^ e ^ times2(e), times2(e)
    return b << 8 | a


class EfuseCase(ToolCase):
    def setUp(self):
        super().setUp()
        self.kvsim("init")

    def kvlib(self, *args):
        self.clear_trace()
        return self.run_prog("kvlib", *args)

    def fuses(self):
        """The model's 192 fuse dwords, as kvsim dumps them."""
        out = self.kvsim("dump-fuses").out
        return [int(line.split(":")[1], 16) for line in out.splitlines()]


class Reading(EfuseCase):
    def test_all_dwords_through_the_mailbox(self):
        r = self.kvlib(DEVICE, "efuser", "0", "192")
        self.assertEqual(r.code, 0, r.out)
        self.assertGolden(r.out, "efuse_read_all.txt")
        self.assertEqual(r.out, self.kvsim("dump-fuses").out)
        self.assertNoViolation(r)
        accesses = r.bus()
        indices = [v for kind, a, v in accesses if kind == "wr" and a == 0x3340]
        self.assertEqual(indices, list(range(192)))
        fuses = self.fuses()
        self.assertEqual(events(r), ["read dword %d = %08X" % (i, fuses[i]) for i in range(192)])
        self.assertEqual([a for _, a, _ in accesses if a in SHADOW], [])

    def test_one_dword_is_the_whole_handshake(self):
        r = self.kvlib(DEVICE, "efuser", "31", "1")
        self.assertEqual((r.code, r.out), (0, " 31: 0x0002C601\n"))
        self.assertEqual(r.bus(), [
            ("rd", 0x20, 0),
            # both requests cleared first
            ("rd", 0x3344, 0), ("wr", 0x3344, 0), ("rd", 0x3348, 0), ("wr", 0x3348, 0),
            # address, then the request
            ("rd", 0x3340, 0), ("wr", 0x3340, 31), ("rd", 0x3344, 0), ("wr", 0x3344, 1),
            # done bit and address echo, then the data, then the request cleared
            ("rd", 0x3350, 0x001F0001), ("rd", 0x3350, 0x001F0001), ("rd", 0x3354, 0x0002C601),
            ("rd", 0x3344, 1), ("wr", 0x3344, 0),
        ])

    def test_last_dwords_wait_for_their_own_echo(self):
        # A slow mailbox: the library must poll the status until the dword it asked for is done.
        self.kvsim("set", "efuse.read.busy=5")
        r = self.kvlib(DEVICE, "efuser", "184", "8")
        self.assertEqual(r.code, 0, r.out)
        fuses = self.fuses()
        self.assertEqual(r.out, "".join("%3d: 0x%08X\n" % (i, fuses[i]) for i in range(184, 192)))
        self.assertEqual([v for k, a, v in r.bus() if k == "wr" and a == 0x3340], list(range(184, 192)))
        self.assertNoViolation(r)

    def test_all_dwords_through_the_shadow_registers_when_the_mailbox_is_disabled(self):
        self.kvsim("set", "efuse.mailbox=disabled")
        r = self.kvlib(DEVICE, "efuser", "0", "192")
        self.assertEqual(r.code, 0, r.out)
        with open(os.path.join(GOLDEN, "efuse_read_all.txt"), encoding="utf-8") as f:
            self.assertEqual(r.out, WARNING + f.read())
        fuses = self.fuses()
        # 0x20 once, then every shadow register in order; the mailbox is never touched.
        self.assertEqual(r.bus(), [("rd", 0x20, 0x80)] + [("rd", 0x9000 + 4 * i, fuses[i]) for i in range(192)])
        self.assertNoViolation(r)

    def test_shadow_read_of_a_range_warns_once(self):
        self.kvsim("set", "efuse.mailbox=disabled", "fuse.100=0xCAFE")
        r = self.kvlib(DEVICE, "efuser", "99", "3")
        self.assertEqual((r.code, r.out), (0, WARNING + " 99: 0x00000000\n100: 0x0000CAFE\n101: 0x00000000\n"))

    def test_burned_fuses_are_read_back_by_the_next_process(self):
        self.assertEqual(self.kvlib(DEVICE, "efuseburn", "50", "0x00C0FFEE").code, 0)
        r = self.kvlib(DEVICE, "efuser", "50", "1")
        self.assertEqual((r.code, r.out), (0, " 50: 0x00C0FFEE\n"))
        self.kvsim("set", "efuse.mailbox=disabled")
        r = self.kvlib(DEVICE, "efuser", "50", "1")
        self.assertEqual((r.code, r.out), (0, WARNING + " 50: 0x00C0FFEE\n"))


class Burning(EfuseCase):
    def test_word_burns_exactly_its_set_bits_in_bit_address_order(self):
        self.kvsim("set", "fuse.40=0x00000110")
        before = self.fuses()
        r = self.kvlib(DEVICE, "efuseburn", "40", "0x80000101", "0", "0x5")
        self.assertEqual((r.code, r.out), (0, ""))
        self.assertNoViolation(r)
        addresses = [0x0028, 0x0828, 0x1F28, 0x002A, 0x022A]
        burns = [e for e in events(r) if e.startswith("burn")]
        self.assertEqual([int(e.split()[1], 16) for e in burns], addresses)
        after = self.fuses()
        expected = list(before)
        expected[40] = 0x00000110 | 0x80000101
        expected[42] = 0x5
        self.assertEqual(after, expected)   # old | new, and nothing else

        # Each bit: its address, the request, done, the request cleared, before the next bit.
        writes = [(a, v) for k, a, v in r.bus() if k == "wr" and a in MAILBOX]
        per_bit = []
        for address in addresses:
            per_bit += [(0x3340, address), (0x3348, 1), (0x3348, 0)]
        self.assertEqual(writes, [(0x3344, 0), (0x3348, 0)] + per_bit)

    def test_ramp_up_before_and_down_after_level_by_level(self):
        # (0x3360 before the burn, or None for the factory's: power off at level 0; the writes that
        # clear power-down and enable the control; the ramp up's levels: the current one again, then
        # every step)
        rows = [
            (None, ["vddq level 0 enable 0 power-down 0", "vddq level 0 enable 1 power-down 0"], RAMP),
            # the power left on at level 2 (a run that ended half-way up): the ramp climbs on from there
            ("0x00020001", ["vddq level 2 enable 1 power-down 0"] * 2, [2, 6, 14, 10, 26, 30, 22, 18]),
        ]
        for power, switched_on, levels in rows:
            with self.subTest(power=power):
                self.kvsim("init")
                if power:
                    self.kvsim("set", "reg.0x3360=" + power)
                r = self.kvlib(DEVICE, "efuseburn", "60", "0x1")
                self.assertEqual(r.code, 0)
                self.assertNoViolation(r)   # among them: a level change or the burn less than 100 us after one
                up = switched_on + power_events(levels)
                down = (["vddq level 18 enable 1 power-down 0"]  # control enable (already set)
                        + power_events(reversed(RAMP))
                        + ["vddq level 0 enable 1 power-down 1"])
                self.assertEqual(events(r), up + ["burn 003C (dword 60 bit 0) = 00000001"] + down)
                self.assertEqual(self.fuses()[60] & 1, 1)
                self.assertEqual(self.run_prog("kvsim", "get", "reg.0x3360").out, "0x01000001\n")

    def test_each_bit_waits_for_its_own_address_in_the_status(self):
        # Each burn shows done only after two status reads; until then the status still shows the
        # previous bit done, which a wait on the done bit alone would take for this one.
        self.kvsim("set", "efuse.burn.busy=2")
        before = self.fuses()
        r = self.kvlib(DEVICE, "efuseburn", "9", "0x80000003")
        self.assertEqual((r.code, r.out), (0, ""))
        burns = [e for e in events(r) if not e.startswith("vddq")]
        self.assertEqual(burns, ["burn 0009 (dword 9 bit 0) = %08X" % (before[9] | 0x1),
                                 "burn 0109 (dword 9 bit 1) = %08X" % (before[9] | 0x3),
                                 "burn 1F09 (dword 9 bit 31) = %08X" % (before[9] | 0x80000003)])
        self.assertEqual(self.fuses()[9], before[9] | 0x80000003)
        self.assertNoViolation(r)

    def test_all_zero_words_make_no_burn_request(self):
        before = self.fuses()
        r = self.kvlib(DEVICE, "efuseburn", "0", "0", "0", "0")
        self.assertEqual(r.code, 0)
        self.assertNotIn(("wr", 0x3348, 1), r.bus())
        self.assertEqual(self.fuses(), before)
        self.assertNoViolation(r)

    def test_stuck_bit_is_reported_done_and_stays_blank(self):
        # The library does not verify a burn; the tool above it reads back and compares.
        self.kvsim("set", "efuse.stuck=0x0146")
        r = self.kvlib(DEVICE, "efuseburn", "70", "0x3")
        self.assertEqual(r.code, 0)
        self.assertIn("burn 0146 (dword 70 bit 1) stuck = 00000001", events(r))
        self.assertEqual(self.fuses()[70], 0x1)


class TimeOuts(EfuseCase):
    """Each waits out the 500 ms budget of one dword or bit."""

    def timed(self, *args):
        start = time.monotonic()
        r = self.kvlib(*args)
        return r, time.monotonic() - start

    def test_read_that_never_completes(self):
        self.kvsim("set", "efuse.read.busy=forever")
        r, elapsed = self.timed(DEVICE, "efuser", "5", "2")
        self.assertEqual((r.code, r.out), (68, ""))
        self.assertGreaterEqual(elapsed, 0.5)
        self.assertEqual(events(r), ["read 0005 abandoned"])   # one dword asked for, then given up
        self.assertEqual(r.bus()[-1], ("wr", 0x3344, 0))
        self.assertEqual(self.run_prog("kvsim", "get", "reg.0x3344").out, "0x00000000\n")
        self.assertNoViolation(r)

    def test_burn_that_never_completes(self):
        self.kvsim("set", "efuse.burn.busy=forever")
        before = self.fuses()
        r, elapsed = self.timed(DEVICE, "efuseburn", "7", "0x3")
        self.assertEqual((r.code, r.out), (68, ""))
        self.assertGreaterEqual(elapsed, 0.5)
        burns = [e for e in events(r) if not e.startswith("vddq")]
        self.assertEqual(burns, ["burn 0007 abandoned"])   # bit 1 never asked for
        self.assertEqual(self.fuses(), before)
        self.assertEqual(self.run_prog("kvsim", "get", "reg.0x3348", "reg.0x3360").out,
                         "0x00000000\n0x01000001\n")   # request cleared, power off
        self.assertEqual(events(r)[-1], "vddq level 0 enable 1 power-down 1")
        self.assertNoViolation(r)


class Ranges(EfuseCase):
    def test_range_past_the_array_is_refused_before_any_access(self):
        cases = [
            (("efuser", "190", "3"), "190 to 192"),
            (("efuser", "192", "1"), "192 to 192"),
            (("efuser", "0", "193"), "0 to 192"),
            (("efuser", "4294967295", "2"), "4294967295 to 4294967296"),
            (("efuser", "1", "4294967295"), "1 to 4294967295"),
        ]
        for disabled in ("enabled", "disabled"):
            self.kvsim("set", "efuse.mailbox=" + disabled)
            for args, dwords in cases:
                with self.subTest(args=args, mailbox=disabled):
                    r = self.kvlib(DEVICE, *args)
                    self.assertEqual(r.out, "Error: eFuse dwords %s lie outside the 192 dwords of the array\n"
                                     % dwords)
                    self.assertEqual(r.code, 61)
                    self.assertEqual(r.bus(), [])

    def test_burn_past_the_array_is_refused_before_any_mailbox_access(self):
        before = self.fuses()
        for args, dwords in [(("191", "1", "1"), "191 to 192"), (("200", "1"), "200 to 200")]:
            with self.subTest(args=args):
                r = self.kvlib(DEVICE, "efuseburn", *args)
                self.assertEqual((r.code, r.out),
                                 (61, "Error: eFuse dwords %s lie outside the 192 dwords of the array\n" % dwords))
                self.assertEqual([a for _, a, _ in r.bus() if a in MAILBOX], [])
                self.assertNoViolation(r)
        self.assertEqual(self.fuses(), before)

    def test_ranges_that_end_at_the_last_dword_are_read(self):
        r = self.kvlib(DEVICE, "efuser", "191", "1")
        self.assertEqual((r.code, r.out), (0, "191: 0x8C442D3B\n"))
        r = self.kvlib(DEVICE, "efuser", "192", "0")
        self.assertEqual((r.code, r.out), (0, ""))
        self.assertNotIn(("wr", 0x3344, 1), r.bus())


class MemFiles(ToolCase):
    def memparse(self, *names):
        return self.run_prog("kvlib", "memparse", *[fixture(n) for n in names])

    def test_good_files(self):
        cases = [
            (["start0.mem"], "  0: 0x12345678 0xFFFFFFFF\n  1: 0x04030201 0xFFFFFFFF\n"),
            (["leading_zeros.mem"], " 12: 0x12345678 0xFFFFFFFF\n"),
            (["at12_no_newline.mem"], " 12: 0xDDCCBBAA 0xFFFFFFFF\n"),
            (["at0_trailing_blank.mem"], "  0: 0x80000000 0xFFFFFFFF\n"),
            (["trailing_text.mem"], "  0: 0x04030201 0xFFFFFFFF\n"),
            (["crlf.mem"], "  3: 0x04030201 0xFFFFFFFF\n  4: 0x0D0C0B0A 0xFFFFFFFF\n"),
            (["start0.mem", "at12_no_newline.mem"],
             "  0: 0x12345678 0xFFFFFFFF\n  1: 0x04030201 0xFFFFFFFF\n 12: 0xDDCCBBAA 0xFFFFFFFF\n"),
        ]
        for names, out in cases:
            with self.subTest(files=names):
                r = self.memparse(*names)
                self.assertEqual((r.code, r.out), (0, out))

    def test_bad_files(self):
        cases = [
            ("offset_hex.mem", ":1 - failed to parse offset - '0x10'"),
            ("offset_letters.mem", ":1 - failed to parse offset - '1A'"),
            ("offset_negative.mem", ":1 - failed to parse offset - '-1'"),
            ("offset_lone_at.mem", ":1 - failed to parse offset - ''"),
            ("offset_huge.mem", ":1 - failed to parse offset - '99999999999'"),
            ("empty.mem", ":1 - first line of .mem file must start with @"),
            ("no_at.mem", ":1 - first line of .mem file must start with @"),
            ("three_bytes.mem", ":2 - failed to parse line - '78 56 34'"),
            ("empty_line.mem", ":2 - failed to parse line - ''"),
            ("past_end.mem", ":4 - exceeded maximum number of eFuse dwords"),
            # A byte is one or two hex digits: no sign, no prefix, no third digit, in any of the four.
            ("signed_byte.mem", ":2 - failed to parse line - '-1 00 00 00'"),
            ("three_digit_byte.mem", ":2 - failed to parse line - '12 34 56 789'"),
            ("prefixed_last_byte.mem", ":2 - failed to parse line - '00 00 00 0x5'"),
        ]
        for name, message in cases:
            with self.subTest(file=name):
                r = self.memparse(name)
                self.assertEqual((r.code, r.out), (61, fixture(name) + message + "\n"))

    def test_two_files_giving_one_dword(self):
        r = self.memparse("dword40_a.mem", "dword40_b.mem")
        self.assertEqual((r.code, r.out),
                         (61, fixture("dword40_b.mem") + ":3 - dword 40 overlapped with previous configs\n"))

    def test_missing_file(self):
        path = fixture("missing.mem")
        r = self.run_prog("kvlib", "memparse", path)
        self.assertEqual((r.code, r.out), (67, "Error: Failed to open file '%s' for reading\n" % path))


class MaskFiles(ToolCase):
    def maskparse(self, name):
        return self.run_prog("kvlib", "maskparse", fixture(name))

    def test_good_files(self):
        for name in ("good.mask", "good_no_newline.mask"):
            with self.subTest(file=name):
                r = self.maskparse(name)
                self.assertEqual(r.code, 0)
                self.assertGolden(r.out, "efuse_maskparse_good.txt")
        cases = [
            ("octal.mask", 0, "  0: 0x00000008 0x00000008"),       # 010 is octal
            ("decimal_trailing.mask", 2, "  2: 0x0000000C 0x00000022"),
        ]
        for name, line, text in cases:
            with self.subTest(file=name):
                r = self.maskparse(name)
                self.assertEqual(r.code, 0)
                self.assertEqual(r.out.splitlines()[line], text)
                self.assertEqual(len(r.out.splitlines()), 192)

    def test_bad_files(self):
        cases = [
            ("lines191.mask", "Error: .mask file must contain 192 lines"),
            ("lines193.mask", "Error: .mask file must contain 192 lines"),
            ("value_only.mask", "Error: Failed to parse mask - "),
            ("bad_mask.mask", "Error: Failed to parse mask - 0xZ"),
            ("negative_value.mask", "Error: Failed to parse value - -1"),
            ("blank_line.mask", "Error: Failed to parse value - "),
            # Wider than 32 bits: refused, never cut to other bits.
            ("too_wide.mask", "Error: Failed to parse value - 0x1FFFFFFFF"),
            ("mask_too_wide.mask", "Error: Failed to parse mask - 0x100000000"),
        ]
        for name, message in cases:
            with self.subTest(file=name):
                r = self.maskparse(name)
                self.assertEqual((r.code, r.out), (61, message + "\n"))

    def test_missing_file(self):
        path = fixture("missing.mask")
        r = self.run_prog("kvlib", "maskparse", path)
        self.assertEqual((r.code, r.out), (67, "Error: Failed to open file '%s' for reading\n" % path))


class CheckValue(EfuseCase):
    def crc(self, skip, *dwords):
        r = self.run_prog("kvlib", "crc16", str(skip), *["0x%X" % d for d in dwords])
        self.assertEqual(r.code, 0, r.out)
        return int(r.out, 16)

    def test_known_values(self):
        self.assertEqual(self.run_prog("kvlib", "crc16", "112", "0x00636261").out, "0x83E3\n")   # "abc"
        self.assertEqual(self.run_prog("kvlib", "crc16", "112", "1").out, "0xF8F9\n")
        self.assertEqual(self.run_prog("kvlib", "crc16", "112").out, "0x0000\n")

    def test_matches_an_independent_computation(self):
        vectors = [
            [0xFFFFFFFF] * 32,
            [(i * 0x9E3779B9) & 0xFFFFFFFF for i in range(32)],
            [0] * 31 + [0x80000000],
        ]
        for dwords in vectors:
            for skip in (112, 0, 120):
                with self.subTest(first=dwords[1], skip=skip):
                    self.assertEqual(self.crc(skip, *dwords), crc16(dwords, skip))

    def test_check_value_words_do_not_count(self):
        dwords = [1] + [0] * 27 + [0xDEADBEEF, 0x12345678, 0, 0]
        self.assertEqual(self.crc(112, *dwords), 0xF8F9)

    def test_factory_fuses_carry_their_check_value(self):
        fuses = self.fuses()
        self.assertEqual(self.crc(112, *fuses[:32]), fuses[28] & 0xFFFF)
        self.assertEqual(crc16(fuses[:32], 112), fuses[28] & 0xFFFF)


if __name__ == "__main__":
    unittest.main()
