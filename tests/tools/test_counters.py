"""Counter snapshots, firmware records and register specs through the library as kvlib drives it:
the reports against golden files made from the factory chip's values, and the model's trace for what
each snapshot did to the chip (which registers, in which order, latches first, low halves first)."""
import re
import unittest

from kvtest import ToolCase

CONNECTED = "Connected to device '0000-01:00.0'\n"

# The MSM slots: (map A low register, map B register, map B counter is 64-bit). None: the layout
# has no such counter.
SLOTS = [
    (0x160, 0x130, False), (0x100, 0x128, True), (0x120, 0x088, False), (0x108, 0x0D8, True),
    (0x130, 0x0C8, False), (0x118, 0x0A8, False), (0x1C0, None, False), (0x140, 0x0E0, False),
    (None, 0x1B8, True), (0x148, 0x0E8, False), (None, 0x1A8, True), (0x150, 0x0F0, False),
    (None, 0x1B0, True), (0x1B8, 0x188, False), (0x138, 0x190, False), (0x158, 0x120, False),
    (0x128, 0x090, False), (0x110, 0x098, False), (0x1C8, 0x0B0, False), (0x1D0, 0x0B8, False),
    (0x168, 0x138, False), (0x170, 0x140, False), (0x178, 0x148, False), (0x180, 0x150, False),
    (0x188, 0x158, False), (0x190, 0x160, False), (0x198, 0x168, False), (0x1A0, 0x170, False),
    (0x1A8, 0x178, False), (0x1B0, 0x180, False),
    (0x260, None, False), (0x200, 0x0D0, True), (0x220, 0x080, False), (0x230, 0x0C0, False),
    (0x218, 0x0A0, False), (0x2C0, None, False), (0x240, 0x108, False), (None, 0x1C0, True),
    (0x248, 0x110, False), (None, 0x198, True), (0x250, 0x118, False), (None, 0x1A0, True),
    (0x238, 0x0F8, False), (0x2F8, None, False), (0x228, None, False), (None, 0x1CC, False),
    (None, 0x1D4, False), (None, 0x1DC, False), (0x268, None, False), (0x270, None, False),
    (0x278, None, False), (0x280, None, False), (0x288, None, False), (0x290, None, False),
    (0x298, None, False), (0x2A0, None, False), (0x210, None, False), (0x2D0, None, False),
    (0x2D8, None, False), (0x2E0, None, False), (0x2E8, None, False), (0x2F0, None, False),
]
# Map B prints the octet counters after the three frame counters of their direction.
MAP_B_PRINT_ORDER = [0, 1, 2, 3, 4, 5, 7, 9, 11, 8, 10, 12] + list(range(13, 30)) + \
    [31, 32, 33, 34, 36, 38, 40, 37, 39, 41, 42, 45, 46, 47]


def map_a_reads():
    out = []
    for low, _, _ in SLOTS:
        if low is not None:
            out += [low, low + 4]
    return out


def map_b_reads():
    out = []
    for _, register, wide in SLOTS:
        if register is not None:
            out += [register, register + 4] if wide else [register]
    return out


# The MAC registers each snapshot reads, in order: a 64-bit counter's low register before its high
# one, a register with several fields once per field.
TDM_READS = [0x8800, 0x8804, 0x8808, 0x880C, 0x8810, 0x8814, 0x8900, 0x8904, 0x7014, 0x8A08, 0x8A0C,
             0x8A10, 0x8A14, 0x8A18, 0x8A1C, 0x8A44, 0x8A48, 0x8A4C, 0x8A50, 0x8A54, 0x7B10, 0x7B10,
             0x7B10, 0x7B14, 0x7B18]
RDM_READS = [0x6800, 0x6804, 0x6808, 0x680C, 0x6810, 0x6814, 0x6818, 0x6900, 0x5014, 0x5A10]
TPO_READS = list(range(0x8E04, 0x8E2C, 4)) + list(range(0x8E30, 0x8E48, 4)) + [0x7044, 0x7808, 0x7808]
RPF_READS = list(range(0x551C, 0x557C, 4)) + list(range(0x6E00, 0x6E14, 4))
MAC_READS = list(range(0x6820, 0x6840, 4)) + [
    0x4050, 0x4054, 0x40A0, 0x40A4, 0x40A8, 0x40A8, 0x40AC, 0x4134, 0x4134, 0x4138, 0x4138, 0x4194, 0x4198,
    0x419C, 0x4278, 0x4274, 0x427C, 0x4280, 0x4280, 0x4284, 0x4288, 0x4368, 0x78D4]
NCSI_READS = [0xB07C, 0xB0A4, 0xB0A8, 0xB0AC, 0xB0B0, 0xB0B4, 0xB0B8, 0xB0C4, 0xB0C8, 0xB0C8, 0xB0D0,
              0xB0D4, 0xB0D8, 0xB0D8, 0xB0E0, 0xB0E4]

# The status area blocks the firmware statistics read, in reading order.
STATUS_BLOCKS = [(0x13000, 4), (0x13004, 16), (0x13014, 4), (0x13018, 1520), (0x13610, 8), (0x13620, 8),
                 (0x13630, 20), (0x13648, 4), (0x13650, 12), (0x13660, 4), (0x13668, 152), (0x13700, 112),
                 (0x13774, 12), (0x13780, 8), (0x1378C, 32), (0x137B0, 4), (0x137B4, 8)]

CONFIG_HEADER = 0x1FB10000
ABSENT = "Error: MAC FW config is not present in DRAM\n"
MAILBOX_ERROR = "Error: HW error while executing mailbox operation\n"


def reads(result, addresses=None):
    return [a for kind, a, _ in result.bus() if kind == "rd" and (addresses is None or a in addresses)]


def window_reads(result, unit):
    """(MSM address, word) of each read of an MSM window, in order."""
    out = []
    for line in result.trace:
        m = re.fullmatch(r"ev %s read ([0-9A-F]{3}) = ([0-9A-F]{8})" % unit, line)
        if m:
            out.append((int(m.group(1), 16), int(m.group(2), 16)))
    return out


def mailbox_reads(result):
    return [int(m.group(1), 16) for m in
            (re.fullmatch(r"ev mailbox read ([0-9A-F]{8}) = [0-9A-F]{8}", line) for line in result.trace) if m]


def dwords(address, size):
    return list(range(address & ~3, address + size, 4))


class CounterCase(ToolCase):
    def setUp(self):
        super().setUp()
        self.kvsim("init")

    def kvlib(self, *args, code=0):
        r = self.run_prog("kvlib", *args)
        self.assertEqual(r.code, code, r.out + r.err)
        self.assertNoViolation(r)
        return r

    def report(self, *args, code=0):
        """A device command's output without the open's own line."""
        r = self.kvlib("PCI", *args, code=code)
        self.assertTrue(r.out.startswith(CONNECTED), r.out)
        return r, r.out[len(CONNECTED):]

    def assertFixedColumns(self, text, header, lines):
        """Header, empty line, then value lines whose values all end in the same column."""
        rows = text.split("\n")
        self.assertEqual(rows[0], header)
        self.assertEqual(rows[1], "")
        values = [row for row in rows[2:] if re.search(r" 0x[0-9a-fA-F]+$", row)]
        self.assertEqual(len(values), lines)
        self.assertEqual({len(row) for row in values}, {len(values[0])})
        for row in values:
            label, value = row.rsplit(" ", 1)
            self.assertTrue(label.rstrip().endswith(":"), row)


class Reports(CounterCase):
    """Every report of the factory chip, against its golden file."""
    CASES = [
        # (kvlib stat kind, golden, header, value lines)
        ("msm", "stat_msm_map_a.txt", "MSM counters:", 53),
        ("tdm", "stat_tdm.txt", "TDM statistics:", 22),
        ("rdm", "stat_rdm.txt", "RDM statistics:", 7),
        ("tpo", "stat_tpo.txt", "TPO counters:", 14),
        ("rpf", "stat_rpf.txt", "RPF counters:", 21),
        ("mac", "stat_mac.txt", "MAC counters:", 26),
        ("ncsi", "stat_ncsi.txt", "NCSI counters:", 16),
        ("pcieeq", "stat_pcieeq.txt", None, None),
        ("serdes", "stat_serdes.txt", None, None),
    ]

    def test_reports(self):
        for kind, golden, header, lines in self.CASES:
            with self.subTest(kind):
                _, text = self.report("stat", kind)
                self.assertGolden(text, golden)
                if header == "NCSI counters:":
                    ncsi, msm = text.split("\n\nNCSI ", 1)
                    self.assertFixedColumns(ncsi + "\n", header, lines)
                    self.assertFixedColumns(msm, "MSM counters:", 43)
                elif header:
                    self.assertFixedColumns(text, header, lines)

    def test_msm_map_b(self):
        self.kvsim("set", "msm.0=0x2D")
        _, text = self.report("stat", "msm")
        self.assertGolden(text, "stat_msm_map_b.txt")
        self.assertFixedColumns(text, "MSM counters:", 43)
        # The octet counters follow the three frame counters.
        labels = [line.split(":")[0] for line in text.split("\n")]
        self.assertEqual(labels[labels.index("Rx Unicast Octets") - 1], "Rx Broadcast Frames")
        self.assertEqual(labels[labels.index("Tx Unicast Octets") - 1], "Tx Broadcast Frames")

    def test_firmware_statistics(self):
        _, text = self.report("fwstats")
        self.assertGolden(text, "fw_stats.txt")

    def test_firmware_configuration(self):
        _, text = self.report("fwcfg")
        self.assertGolden(text, "fw_config.txt")


class MsmSnapshot(CounterCase):
    def snapshot(self, revision_word):
        self.kvsim("set", "msm.0=%#x" % revision_word)
        self.clear_trace()
        r, text = self.report("stat", "msm")
        return r, [int(v, 16) for v in re.findall(r"0x([0-9a-f]{16})$", text, re.M)]

    def test_layout_follows_the_revision_in_bits_7_to_0(self):
        for word, map_a in [(0x2C, True), (0x12C, True), (0xFFFFFF2C, True), (0x2D, False), (0, False),
                            (0xFF, False), (0x2C00, False), (0x2B, False)]:
            with self.subTest(revision_word=hex(word)):
                r, values = self.snapshot(word)
                words = window_reads(r, "msm1")
                # The revision first, then every counter of the layout in slot order, low half first.
                self.assertEqual([a for a, _ in words], [0] + (map_a_reads() if map_a else map_b_reads()))
                # Each printed value is what the window gave, high word over low word.
                word_at = dict(words)
                if map_a:
                    expected = [word_at[low + 4] << 32 | word_at[low] for low, _, _ in SLOTS if low is not None]
                else:
                    expected = []
                    for index in MAP_B_PRINT_ORDER:
                        _, register, wide = SLOTS[index]
                        expected.append((word_at[register + 4] << 32 if wide else 0) | word_at[register])
                self.assertEqual(values, expected)

    def test_snapshot_is_held_under_semaphore_1(self):
        r, _ = self.snapshot(0x2C)
        events = [line for line in r.trace if line.startswith("ev sem") or line.startswith("ev msm1")]
        self.assertEqual(events[0], "ev sem 1 taken")
        self.assertEqual(events[-1], "ev sem 1 released")
        self.assertEqual(len([e for e in events if e.startswith("ev sem")]), 2)

    def test_a_32_bit_counter_of_all_ones_is_not_an_absent_slot(self):
        self.kvsim("set", "msm.0=0x2D", "msm.0x130=0xFFFFFFFF")
        _, text = self.report("stat", "msm")
        self.assertIn("Rx Packets:                                0x00000000ffffffff\n", text)

    def test_semaphore_held_elsewhere_ends_the_snapshot(self):
        self.kvsim("set", "sem.1.held=forever")
        r, text = self.report("stat", "msm", code=63)
        self.assertEqual(text, "Couldn't acquire MSM semaphore\n"
                               "Power cycle setup, or release MSM semaphore: writereg 0x3A4 0x1\n")
        self.assertEqual(window_reads(r, "msm1"), [])


class NcsiSnapshot(CounterCase):
    def test_ncsi_msm_is_read_in_map_b_form_through_window_2_without_semaphore(self):
        for revision in (0x2C, 0x21):
            with self.subTest(revision=revision):
                self.kvsim("set", "ncsimsm.0=%#x" % revision)
                self.clear_trace()
                r, text = self.report("stat", "ncsi")
                self.assertEqual(reads(r, set(NCSI_READS)), NCSI_READS)
                self.assertEqual([a for a, _ in window_reads(r, "msm2")], map_b_reads())
                self.assertEqual(window_reads(r, "msm1"), [])
                self.assertFalse([line for line in r.trace if line.startswith("ev sem")])
                self.assertIn("\n\nNCSI MSM counters:\n\n", text)


class RegisterSnapshots(CounterCase):
    CASES = [("tdm", TDM_READS), ("rdm", RDM_READS), ("mac", MAC_READS)]

    def test_registers_in_record_order_low_half_first(self):
        for kind, expected in self.CASES:
            with self.subTest(kind):
                self.clear_trace()
                r, _ = self.report("stat", kind)
                self.assertEqual(reads(r, set(expected)), expected)
                self.assertEqual([a for kind_, a, _ in r.bus() if kind_ == "wr"], [])

    def test_latch_comes_before_the_counters_it_holds(self):
        for kind, latch, expected in [("tpo", 0x8E00, TPO_READS), ("rpf", 0x5518, RPF_READS)]:
            with self.subTest(kind):
                self.clear_trace()
                r, _ = self.report("stat", kind)
                trace = r.trace
                latched = trace.index("ev %s counters latched" % kind)
                self.assertEqual(trace[latched - 1], "wr %08X 80000000" % latch)
                first_read = next(i for i, line in enumerate(trace) if line.startswith("rd %08X " % expected[0]))
                self.assertLess(latched, first_read)
                self.assertEqual(reads(r, set(expected)), expected)
                # Set, never cleared again.
                self.assertEqual([(k, a, v) for k, a, v in r.bus() if a == latch and k == "wr"],
                                 [("wr", latch, 0x80000000)])

    def test_latch_keeps_the_register_s_other_bits(self):
        self.kvsim("set", "reg.0x8E00=0x70")
        r, _ = self.report("stat", "tpo")
        self.assertIn(("wr", 0x8E00, 0x80000070), r.bus())

    def test_two_registers_make_one_64_bit_counter(self):
        self.kvsim("set", "reg.0x8800=0xFFFFFFFF", "reg.0x8804=0x12345678")
        _, text = self.report("stat", "tdm")
        self.assertIn("Tx DMA Good Packet Counter:                             0x12345678ffffffff\n", text)


class PcieSnapshots(CounterCase):
    def test_equalization_selects_each_lane_and_rate_then_reads_five_fields(self):
        r, _ = self.report("stat", "pcieeq")
        accesses = [(k, a, v) for k, a, v in r.bus() if 0x16000 <= a < 0x17000]
        self.assertEqual(accesses[:4], [("rd", 0x161A4, 0xB)] * 4)
        at = 4
        previous = 0   # the factory selection
        for generation in (0, 1):
            for lane in range(4):
                select = generation << 4 | lane
                self.assertEqual([(k, a) for k, a, _ in accesses[at:at + 4]],
                                 [("rd", 0x162BC), ("wr", 0x162BC), ("rd", 0x162BC), ("wr", 0x162BC)])
                # The lane first (with the previous rate still in place), then the rate.
                self.assertEqual(accesses[at + 1][2] & 0x3F, (previous & 0x30) | lane)
                self.assertEqual(accesses[at + 3][2] & 0x3F, select)
                previous = select
                self.assertEqual([(k, a) for k, a, _ in accesses[at + 4:at + 9]], [("rd", 0x162D4)] * 5)
                at += 9
        self.assertEqual(len(accesses), at)
        # Left at lane 3, generation 1.
        self.assertEqual(self.kvsim("get", "reg.0x162BC").out, "0x00000013\n")

    def test_serdes_opens_the_gate_and_waits_before_the_lanes(self):
        r, _ = self.report("stat", "serdes")
        trace = r.trace
        opened = trace.index("ev serdes access enabled")
        lanes = [i for i, line in enumerate(trace) if re.match(r"rd 000(44|50)", line)]
        self.assertEqual(len(lanes), 4 * 3 + 4 * 8 * 2)
        self.assertLess(opened, lanes[0])
        # Left open.
        self.assertEqual(self.kvsim("get", "reg.0x1594").out, "0x00000001\n")

    def test_a_lane_touched_with_the_gate_closed_is_a_violation(self):
        r = self.run_prog("kvlib", "rr", "PCI", "0x44058")
        self.assertEqual(r.code, 0)
        self.assertIn("VIOLATION serdes lane register 0x44058 read while the access gate (0x1594 bit 0) is closed",
                      r.trace)


class FirmwareStatistics(CounterCase):
    def test_reads_the_request_and_each_status_block_one_register_per_dword(self):
        r, _ = self.report("fwstats")
        expected = dwords(0x12000, 40)
        for address, size in STATUS_BLOCKS:
            expected += dwords(address, size)
        self.assertEqual(reads(r, set(expected)), expected)
        self.assertEqual(mailbox_reads(r), [0x1FB10400, 0x1FB10404])

    def test_without_snr_block_the_margins_are_zero(self):
        self.kvsim("set", "reg.0x137B0=0")
        r, text = self.report("fwstats")
        self.assertEqual(mailbox_reads(r), [])
        self.assertIn("SNR operating margin:\n    Channel A: 0x0000\n    Channel B: 0x0000\n"
                      "    Channel C: 0x0000\n    Channel D: 0x0000\n", text)

    def test_snr_block_past_the_end_of_firmware_memory_is_not_read(self):
        self.kvsim("set", "reg.0x137B0=0xFFFFFFFC")
        r, text = self.report("fwstats", code=64)
        self.assertEqual(mailbox_reads(r), [])
        self.assertIn("    Channel A: 0x0000\n", text)

    def test_snr_mailbox_failure(self):
        self.kvsim("set", "mailbox.stuck=1")
        _, text = self.report("fwstats", code=64)
        self.assertTrue(text.startswith(MAILBOX_ERROR + "FW statistics:\n\n"), text[:200])

    def test_decoded_fields(self):
        CASES = [
            # (status area word, value, expected lines)
            (0x13014, 0x62, ["    State: UP", "    Rate: 10G"]),
            (0x13014, 0x70, ["    State: DOWN", "    Rate: INVALID"]),
            (0x13014, 0x0D21, ["    State: UP", "    Rate: 100M", "    Pause: TX [+], RX [-]", "    EEE: [+]",
                               "    Duplex: FULL"]),
            (0x13014, 0x0200, ["    State: DOWN", "    Pause: TX [-], RX [+]", "    EEE: [-]", "    Duplex: HALF"]),
            (0x13018, 0x6001_0E00, ["    Last wake reason: UNKNOWN", "    Last wake packet length: 1",
                                    "    Last wake pattern: 6"]),
            (0x13018, 0x0000_0D00, ["    Last wake reason: TIMER"]),
            (0x1366C, 0x00000014, ["        Cause: Address error exception (store)"]),
            (0x1366C, 0x00000010, ["        Cause: Address error exception (load or instruction fetch)"]),
            (0x1366C, 0x0000007C, ["        Cause: Reserved9"]),
        ]
        for address, value, lines in CASES:
            with self.subTest(address=hex(address), value=hex(value)):
                self.kvsim("init")
                self.kvsim("set", "reg.%#x=%#x" % (address, value))
                _, text = self.report("fwstats")
                for line in lines:
                    self.assertIn(line + "\n", text)


class FirmwareConfiguration(CounterCase):
    def header(self, offset, length):
        self.kvsim("set", "fwmem.%#x=%#x" % (CONFIG_HEADER + 12, offset),
                   "fwmem.%#x=%#x" % (CONFIG_HEADER + 16, length))

    def test_reads_the_header_then_the_configuration(self):
        r, _ = self.report("fwcfg")
        self.assertEqual(mailbox_reads(r), dwords(CONFIG_HEADER, 24) + dwords(CONFIG_HEADER + 0x100, 180))

    def test_length_is_cut_to_the_record(self):
        self.header(0x100, 400)
        r, _ = self.report("fwcfg")
        self.assertEqual(mailbox_reads(r)[6:], dwords(CONFIG_HEADER + 0x100, 180))

    def test_a_short_configuration_reads_only_its_bytes(self):
        self.header(0x100, 10)
        r, text = self.report("fwcfg")
        self.assertEqual(mailbox_reads(r)[6:], dwords(CONFIG_HEADER + 0x100, 10))
        self.assertIn("General:\n    MTU 9014,", text)

    def test_absent_configuration(self):
        for offset, length in [(0, 180), (0x100, 0), (0, 0)]:
            with self.subTest(offset=offset, length=length):
                self.header(offset, length)
                r, text = self.report("fwcfg", code=72)
                self.assertEqual(text, ABSENT)
                self.assertEqual(mailbox_reads(r)[-6:], dwords(CONFIG_HEADER, 24))
                self.clear_trace()

    def test_configuration_past_the_end_of_firmware_memory_is_absent(self):
        # 0x1FB10000 + offset + 180 bytes must stay within the 32-bit firmware address space.
        for offset, code in [(0xE04EFF4C, 0), (0xE04EFF4D, 72), (0xE04F0000, 72), (0xFFFFFFFF, 72)]:
            with self.subTest(offset=hex(offset)):
                self.clear_trace()
                self.header(offset, 180)
                r, text = self.report("fwcfg", code=code)
                config_reads = mailbox_reads(r)[6:]
                if code == 0:
                    self.assertEqual(config_reads, dwords((CONFIG_HEADER + offset) & 0xFFFFFFFF, 180))
                else:
                    self.assertEqual(text, ABSENT)
                    self.assertEqual(config_reads, [])

    def test_mailbox_failure(self):
        self.kvsim("set", "mailbox.stuck=1")
        _, text = self.report("fwcfg", code=64)
        self.assertEqual(text, MAILBOX_ERROR)


class RegisterSpecs(CounterCase):
    """The spec parsers and the value lines as a user reaches them (the full table is in the unit
    tests)."""

    def test_spec_lines(self):
        out = ""
        for args in [("regspec", "0x5000.6", "32", "1"), ("regspec", "0x10", "32", "0x12345678"),
                     ("regspec", "0x5000.7:4", "32", "0xA"), ("regspec", "0x5000.31:0", "64", "0xDEADBEEF"),
                     ("regspec", "0x5000:0x5010"), ("phyregspec", "0x1E.0xC47C", "0xBEEF"),
                     ("phyregspec", "1.8.15:11", "0x1F"), ("phyregspec", "0x1E.0xC000:0x1E.0xC010")]:
            r = self.kvlib(*args)
            out += "$ kvlib %s\n%s" % (" ".join(args), r.out)
        self.assertGolden(out, "regspec_lines.txt")

    def test_refused_specs(self):
        for args in [("regspec", "0x5000.32"), ("regspec", "0x100000000"), ("regspec", "-1"),
                     ("phyregspec", "32.0"), ("phyregspec", "1.0x10000"), ("phyregspec", "1.8.16")]:
            with self.subTest(args=args):
                r = self.kvlib(*args, code=61)
                self.assertEqual(r.out, "%s = 61\n" % ("phyRegSpecParse" if args[0] == "phyregspec"
                                                        else "regSpecParse"))


if __name__ == "__main__":
    unittest.main()
