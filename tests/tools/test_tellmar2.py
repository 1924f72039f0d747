"""tellmar2 as a user runs it against the controller model: its whole output for the default run and
every option (golden files), the usage text, the exit statuses, the PCI information with its
capability walk, and from the model's trace that every run after a successful open closes the device.
One case waits out the 1 s MSM semaphore time-out and one the 500 ms eFuse time-out, so the file
carries the CTest label slow."""
import os
import shutil
import struct
import subprocess
import unittest

from kvtest import BIN, GOLDEN, USB_STANDIN, ToolCase

PCI_DEVICE = "0000-01:00.0"
DIAG_DEVICE = "Device:C601-001:00.0"

# The report options in the order tellmar2 carries them out, whatever the command line's order;
# golden file tellmar2_<option>.txt holds a run with that option alone on the factory chip.
REPORTS = ["msm", "phy", "dma", "tpo", "rpf_cnt", "rpf_res", "mac", "fw_drv", "fw_cfg", "snps", "minisif", "ncsi"]

NO_PHY = "PHY is not found or under reset/startup\n"
RESOLVER_HEADER = "RPF Action Resolver table:\n           Tag       Mask Index RSS      Action\n"

# The configuration-space offsets of the factory chip's PCI information, in reading order: the ids,
# the subsystem ids, the capability pointer, the walk (power management, MSI, MSI-X, PCI Express),
# then device capabilities, device control and link status of the PCI Express capability.
FACTORY_CONFIG_READS = [0x00, 0x2C, 0x34, 0x40, 0x50, 0x70, 0xA0, 0xA4, 0xA8, 0xB0]


def golden_text(name):
    with open(os.path.join(GOLDEN, name), encoding="utf-8") as f:
        return f.read()


def config_reads(result):
    """The configuration-space offsets the run read: HW_ConfigSpaceRead where the plug-in has it,
    else the MAC reads of the header's mirror at 0x16000 + offset."""
    offsets = []
    for call in result.calls():
        w = call.split()
        if w[0] == "HW_ConfigSpaceRead":
            offsets.append(int(w[2], 16))
        elif w[0] == "HW_Read32" and 0x16000 <= int(w[-3], 16) < 0x16100:
            offsets.append(int(w[-3], 16) - 0x16000)
    return offsets


def config_space(dwords, size=256):
    """A configuration space of size bytes with {offset: dword}, little-endian, the rest 0."""
    data = bytearray(size)
    for offset, value in dwords.items():
        struct.pack_into("<I", data, offset, value)
    return bytes(data)


def pci_lines(vendor="0x1D6A", device="0xC601", sub_vendor="0x1D6A", sub_device="0x0001", supported=0,
              payload=0, speed="unknown", width=0):
    return ("PCI Vendor ID: %s\nPCI Device ID: %s\nPCI Subsystem Vendor ID: %s\nPCI Subsystem Device ID: %s\n"
            "PCI Max Payload Size Supported: %u Bytes\nPCI Max Payload Size: %u Bytes\n"
            "PCIe Link Speed: %s\nPCIe Link Width: x%u\n"
            % (vendor, device, sub_vendor, sub_device, supported, payload, speed, width))


class Tellmar2Case(ToolCase):
    def setUp(self):
        super().setUp()
        self.kvsim("init")

    def tellmar2(self, *args, code=0, fakes=None, opened=True, violations=False, env=None):
        return self.run_tool("tellmar2", *args, code=code, fakes=fakes, opened=opened, violations=violations,
                             env=env)

    def preamble(self, device=PCI_DEVICE):
        """What every run prints after the banner: the connection and the chip from the fuses."""
        return ("Connected to device '%s'\nChip ID: 0xc601\nChip Rev: 0x2\nMAC Address: 02:1D:6A:4B:37:90\n"
                % device)

    def report(self, option):
        """The report option's own lines in its golden file (after the preamble)."""
        text = golden_text("tellmar2_%s.txt" % option)
        self.assertTrue(text.startswith(self.preamble()))
        return text[len(self.preamble()):]

    def load_config(self, data):
        path = os.path.join(self.dir, "config.bin")
        with open(path, "wb") as f:
            f.write(data)
        self.kvsim("load-cfg", path)


class Reports(Tellmar2Case):
    def test_default_run(self):
        r, out = self.tellmar2()
        self.assertGolden(out, "tellmar2_default.txt")
        self.assertEqual(config_reads(r), FACTORY_CONFIG_READS)
        self.assertEqual(self.kvsim("get", "sem.0", "reg.0x280").out, "0x00000000\n0x000001A4\n")

    def test_each_report_option(self):
        for option in REPORTS:
            with self.subTest(option=option):
                self.kvsim("init")
                r, out = self.tellmar2("--" + option)
                self.assertGolden(out, "tellmar2_%s.txt" % option)
                # No default report beside the chosen one.
                self.assertNotIn("MAC FW Version", out)
                self.assertNotIn("PCI Vendor ID", out)
                self.assertEqual(config_reads(r), [])

    def test_reports_run_in_fixed_order(self):
        for args in (["--ncsi", "--msm"], ["--" + o for o in reversed(REPORTS)]):
            with self.subTest(args=args):
                self.kvsim("init")
                _, out = self.tellmar2(*args)
                chosen = [o for o in REPORTS if "--" + o in args]
                self.assertEqual(out, self.preamble() + "".join(self.report(o) for o in chosen))

    def test_one_dash_words_and_abbreviations_name_the_long_options(self):
        for args in (["-msm"], ["--ms"], ["-ms"]):
            with self.subTest(args=args):
                self.kvsim("init")
                _, out = self.tellmar2(*args)
                self.assertEqual(out, golden_text("tellmar2_msm.txt"))
        self.kvsim("init")
        _, out = self.tellmar2("-rpf_r", "-nc")
        self.assertEqual(out, self.preamble() + self.report("rpf_res") + self.report("ncsi"))

    def test_family_keyword_in_either_case(self):
        for args in (["-t", "PCI"], ["-t", "pci"], ["-d", "pci"], ["-d", PCI_DEVICE, "-t", "PCI"]):
            with self.subTest(args=args):
                self.kvsim("init")
                _, out = self.tellmar2(*args)
                if "-d" in args and args[1] == PCI_DEVICE:
                    # A device named in full is not announced.
                    self.assertEqual(out, golden_text("tellmar2_default.txt").split("\n", 1)[1])
                else:
                    self.assertGolden(out, "tellmar2_default.txt")


class PhyOption(Tellmar2Case):
    def test_phy_present(self):
        r, out = self.tellmar2("-p")
        self.assertGolden(out, "tellmar2_p.txt")
        self.assertEqual(config_reads(r), [])

    def test_phy_present_carries_out_no_report(self):
        r, out = self.tellmar2("-p", "--msm", "--ncsi")
        self.assertEqual(out, golden_text("tellmar2_p.txt"))
        self.assertEqual([line for line in r.trace if line.startswith(("ev msm", "ev sem 1"))], [])

    def test_phy_absent(self):
        self.kvsim("set", "phy.absent=1")
        _, out = self.tellmar2("-p")
        self.assertGolden(out, "tellmar2_p_no_phy.txt")
        # Without the PHY, -p goes on as a run without options would.
        _, default = self.tellmar2()
        self.assertEqual(out, default)
        _, out = self.tellmar2("-p", "--msm")
        self.assertEqual(out, self.preamble() + NO_PHY + self.report("msm"))

    def test_phy_counters_without_phy_end_with_0(self):
        self.kvsim("set", "phy.absent=1")
        _, out = self.tellmar2("--phy")
        self.assertEqual(out, self.preamble() + NO_PHY)
        _, out = self.tellmar2("--phy", "--tpo")
        self.assertEqual(out, self.preamble() + NO_PHY + self.report("tpo"))

    def test_reports_without_phy_do_not_look_for_it(self):
        self.kvsim("set", "phy.absent=1")
        r, out = self.tellmar2("--tpo")
        self.assertEqual(out, golden_text("tellmar2_tpo.txt"))
        self.assertEqual([line for line in r.trace if line.startswith("ev mdio")], [])


class MacFirmwareInformation(Tellmar2Case):
    def test_builds_take_16_bits(self):
        # Each version word: major in byte 0, minor in byte 1, the build in bytes 2 and 3.
        self.kvsim("set", "reg.0x13004=0x12340201", "reg.0x13008=0x01000403", "reg.0x1300C=0xFFFF0605")
        _, out = self.tellmar2()
        expected = golden_text("tellmar2_default.txt")
        for factory, line in (("MAC Bundle Version: 3.1.112\n", "MAC Bundle Version: 1.2.4660\n"),
                              ("MAC FW Version: 3.1.88\n", "MAC FW Version: 3.4.256\n"),
                              ("MAC FW reported PHY FW Version: 3.6.9\n",
                               "MAC FW reported PHY FW Version: 5.6.65535\n")):
            self.assertIn(factory, expected)
            expected = expected.replace(factory, line)
        self.assertEqual(out, expected)


class PhyInformation(Tellmar2Case):
    def phy_info(self, *knobs):
        self.kvsim("init")
        if knobs:
            self.kvsim("set", *knobs)
        _, out = self.tellmar2("-p")
        self.assertTrue(out.startswith(self.preamble()), out)
        return out[len(self.preamble()):]

    def test_uptime_prints_milliseconds_with_three_digits(self):
        # (1E.039C, 039D, 039E: low to high 16 bits of the milliseconds, printed seconds)
        for low, mid, high, seconds in [(12005, 0, 0, "12.005"), (7, 0, 0, "0.007"), (1000, 0, 0, "1.000"),
                                        (0x5E10, 0x123, 1, "4314062.352"),
                                        (0xFFFF, 0xFFFF, 0xFFFF, "281474976710.655")]:
            with self.subTest(seconds=seconds):
                out = self.phy_info("mmd1E.0x39C=%d" % low, "mmd1E.0x39D=%d" % mid, "mmd1E.0x39E=%d" % high)
                self.assertIn("\nPHY System Uptime: %s seconds\n" % seconds, out)

    def test_version_string_without_zero_byte_is_cut_at_64_characters(self):
        text = bytes(range(0x40, 0x80))[:63] + b"!"   # 64 printable bytes, no zero
        words = ["phymem.%#x=%#x" % (0x3FFE0240 + i, struct.unpack_from("<I", text, i)[0]) for i in range(0, 64, 4)]
        words.append("phymem.0x3FFE0280=0x58585858")   # what follows in PHY memory is not part of it
        out = self.phy_info(*words)
        self.assertIn("\nPHY FW Version String: %s\n" % text.decode(), out)

    def test_version_string_ends_at_its_first_zero_byte(self):
        out = self.phy_info("phymem.0x3FFE0240=0x00434241", "phymem.0x3FFE0244=0x46454444")
        self.assertIn("\nPHY FW Version String: ABC\n", out)

    def test_read_failures(self):
        # A failing software version reads as 0.0.0; any other failing read drops the whole block.
        out = self.phy_info("phy.indirect=fail")
        self.assertTrue(out.startswith("PHY FW Version: 3.6.9 (from HW) / 0.0.0 (from SW)\n"), out)
        self.assertEqual(out.count("\n"), 5)
        for register in ("1E.0020", "1E.C886", "1E.039E", "1E.C820"):
            with self.subTest(register=register):
                self.assertEqual(self.phy_info("mdio.stuck=read@" + register), "")

    def test_temperature_is_signed(self):
        for raw, text in [(0x2D80, "45.50"), (0xF6C0, "-9.25"), (0, "0.00")]:
            with self.subTest(raw=hex(raw)):
                self.assertIn("\nTemperature: %s C\n" % text, self.phy_info("mmd1E.0xC820=%#x" % raw))


class PciInformation(Tellmar2Case):
    def pci_info(self):
        r, out = self.tellmar2()
        at = out.index("PCI Vendor ID:")
        return r, out[at:]

    def test_capability_walk(self):
        PM, MSI, EXPRESS = 0x01, 0x05, 0x10
        device = {4: 0x10008022, 8: 0x00002930, 0x10: 0x10430040}   # 512 / 256 bytes, 8 GT/s, x4
        found = dict(supported=512, payload=256, speed="Gen 3 (8 GT/s)", width=4)

        def chain(start, entries, tail=None):
            """Capabilities at the given offsets, each pointing at the next; the last at tail."""
            caps = {}
            for i, (offset, cap_id) in enumerate(entries):
                following = entries[i + 1][0] if i + 1 < len(entries) else (tail or 0)
                caps[offset] = following << 8 | cap_id
            caps[0x34] = start
            return caps

        def express_at(offset):
            return {offset + k: v for k, v in device.items()}

        long_chain = [(0x40 + 4 * i, PM) for i in range(48)]                    # 0x40 ... 0xFC
        # (name, configuration dwords, size of the space, offsets walked, PCI lines expected)
        cases = [
            ("two-entry cycle", chain(0x40, [(0x40, PM), (0x50, MSI)], tail=0x40), 256, [0x40, 0x50], {}),
            ("self-loop", chain(0x40, [(0x40, PM)], tail=0x40), 256, [0x40], {}),
            ("longer cycle", chain(0x40, [(0x40, PM), (0x50, MSI), (0x60, PM)], tail=0x50), 256,
             [0x40, 0x50, 0x60], {}),
            ("no capability", {0x34: 0}, 256, [], {}),
            ("end of list", chain(0x40, [(0x40, PM), (0x50, MSI)]), 256, [0x40, 0x50], {}),
            ("pointer bits 1:0 ignored", {**chain(0x43, []), 0x40: 0xA301, **express_at(0xA0), 0xA0: 0x0010}, 256,
             [0x40, 0xA0], found),
            ("PCI Express as the 48th", {**chain(0x40, long_chain[:47] + [(0xFC, EXPRESS)]), **express_at(0xFC)},
             4096, [0x40 + 4 * i for i in range(48)], found),
            ("48 capabilities end the walk", {**chain(0x40, long_chain, tail=0x38), 0x38: 0x10},
             256, [0x40 + 4 * i for i in range(48)], {}),
        ]
        for name, dwords, size, walked, fields in cases:
            with self.subTest(name):
                ids = {0x00: 0xC6011D6A, 0x2C: 0x00011D6A}
                self.load_config(config_space({**ids, **dwords}, size))
                r, out = self.pci_info()
                self.assertEqual(out, pci_lines(**fields))
                extra = [walked[-1] + 4, walked[-1] + 8, walked[-1] + 0x10] if fields else []
                self.assertEqual(config_reads(r), [0x00, 0x2C, 0x34] + walked + extra)

    def test_fields_of_the_pci_express_capability(self):
        # (device capabilities, device control, link status, expected fields)
        cases = [
            (0x0, 0x0, 0x0, dict(supported=128, payload=128, speed="unknown", width=0)),
            (0xFFFFFFF8 | 5, 0xFFFFFF1F | 5 << 5, 0xFC000000 | 0x10 << 20 | 4 << 16,
             dict(supported=4096, payload=4096, speed="Gen 4 (16 GT/s)", width=16)),
            (1, 1 << 5, 0x3F << 20 | 5 << 16, dict(supported=256, payload=256, speed="Gen 5 (32 GT/s)", width=63)),
            (2, 0, 0x01 << 20 | 1 << 16, dict(supported=512, payload=128, speed="Gen 1 (2.5 GT/s)", width=1)),
            (3, 3 << 5, 0x08 << 20 | 2 << 16, dict(supported=1024, payload=1024, speed="Gen 2 (5 GT/s)", width=8)),
            (0, 0, 6 << 16, dict(supported=128, payload=128, speed="unknown", width=0)),
            (0, 0, 0xF << 16, dict(supported=128, payload=128, speed="unknown", width=0)),
        ]
        for devcap, devctl, link, fields in cases:
            with self.subTest(link=hex(link)):
                self.load_config(config_space({0x00: 0x12345678, 0x2C: 0x9ABCDEF0, 0x34: 0x40, 0x40: 0x0010,
                                               0x44: devcap, 0x48: devctl, 0x50: link}))
                _, out = self.pci_info()
                self.assertEqual(out, pci_lines("0x5678", "0x1234", "0xDEF0", "0x9ABC", **fields))


class ResolverTable(Tellmar2Case):
    def entry(self, index, tag, mask, control, spare=0):
        base = 0x14000 + 16 * index
        return ["reg.%#x=%#x" % (base + 4 * i, v) for i, v in enumerate((tag, mask, control, spare))]

    def test_valid_entries_only(self):
        def control(index, rss, action, valid=1):
            return valid | index << 1 | rss << 6 | action << 7

        entries = [
            (0, 0x12345678, 0xFFFFFFFF, 0xABCDFC00 | control(31, 1, 7), 0xFFFFFFFF),   # bits beside the fields
            (1, 0, 0, control(0, 0, 0), 0),
            (2, 0x0A000001, 0xFFFFFF00, control(1, 1, 1), 0),
            (3, 0xDEADBEEF, 0x0000FFFF, control(2, 0, 2), 0),
            (4, 0x00000800, 0x0000FFFF, control(3, 1, 3), 0),
            (5, 0x01005E00, 0xFFFFFF00, control(9, 0, 5), 0),
            (6, 0x33330000, 0xFFFF0000, control(10, 0, 6), 0),
            (8, 0xCAFEF00D, 0xFFFFFFFF, control(31, 1, 7, valid=0), 0xFFFFFFFF),     # not valid: not printed
            (64, 0x80000000, 0x80000000, control(16, 1, 0), 0),
            (127, 0x0000FFFF, 0xFFFFFFFF, control(30, 0, 4), 0),
        ]
        self.kvsim("set", *[w for e in entries for w in self.entry(*e)])
        r, out = self.tellmar2("--rpf_res")
        self.assertGolden(out, "tellmar2_rpf_res_entries.txt")
        rows = out[len(self.preamble()) + len(RESOLVER_HEADER):].splitlines()
        self.assertEqual([int(row[:3]) for row in rows], [0, 1, 2, 3, 4, 5, 6, 64, 127])
        # Every entry is read, each as four dwords in order, and nothing is written.
        accesses = [(c.split()[0], int(c.split()[3], 16)) for c in r.calls()
                    if c.startswith(("HW_Read32 ", "HW_Write32 "))]
        table = [a for a in accesses if 0x14000 <= a[1] < 0x15000]
        self.assertEqual(table, [("HW_Read32", a) for a in range(0x14000, 0x14800, 4)])


class OtherFamilies(Tellmar2Case):
    def test_j3_reads_pci_information_from_mac_space(self):
        # brisklinkFTDI over USB: the register reads are SMBus transactions at the bus selector 0x79.
        r, out = self.tellmar2("-d", "FT01:I2C", env=USB_STANDIN, opened=False)
        self.assertGolden(out, "tellmar2_j3.txt")
        self.assertJ3Closed(r)
        smbus = [line.split()[-3] for line in r.trace if line.startswith("ev ftdi FT01 smbus read32 00016")]
        self.assertEqual(["%08X" % (0x16000 + o) for o in FACTORY_CONFIG_READS], smbus)
        # The PHY is reached over the board's SMBus (MDIO over SMBus), not the MAC's MDIO master.
        self.assertTrue([line for line in r.trace if line.startswith("ev ftdi FT01 smbus mdio read ")])
        self.assertEqual([line for line in r.trace if line.startswith("ev mdio")], [])
        # The same report as through the PCI stand-in, whose keyword open names the device first.
        _, pci = self.tellmar2()
        self.assertEqual("Connected to device '%s'\n" % PCI_DEVICE + out, pci)

    def test_j3_mirror_follows_the_configuration_space(self):
        self.kvsim("set", "cfg.0x0=0xABCD8086", "cfg.0xB0=0x10840040")
        _, out = self.tellmar2("-d", "FT01:I2C", env=USB_STANDIN, opened=False)
        self.assertIn("PCI Vendor ID: 0x8086\nPCI Device ID: 0xABCD\n", out)
        self.assertIn("PCIe Link Speed: Gen 4 (16 GT/s)\nPCIe Link Width: x8\n", out)

    def test_mirror_is_the_header_only(self):
        # The header is written through to the configuration space; the PCIe core registers above it
        # keep their own storage and units.
        r = self.run_prog("kvlib", "wr", "PCI", "0x16004", "0x00100007")
        self.assertEqual(r.code, 0)
        self.assertEqual(self.kvsim("get", "cfg.4").out, "0x00100007\n")
        for address, value in [("0x16004", "0x00100007"), ("0x160FC", "0x00000000"), ("0x161A4", "0x0000000B"),
                               ("0x162D4", "0x3440AA04")]:
            with self.subTest(address=address):
                r = self.run_prog("kvlib", "rr", "PCI", address)
                self.assertEqual(r.out.splitlines()[-1], value)
        self.assertNoViolation(r)

    def test_diag(self):
        r, out = self.tellmar2("-d", "DIAG", fakes="diag")
        default = golden_text("tellmar2_default.txt")
        self.assertEqual(out, default.replace(PCI_DEVICE, DIAG_DEVICE, 1))
        self.assertEqual(config_reads(r), FACTORY_CONFIG_READS)
        # A MAC-MDIO family: the PHY through the model's MDIO master, none through the plug-in.
        self.assertEqual([c for c in r.calls() if c.startswith(("HW_Read ", "HW_Write "))], [])
        self.assertTrue([line for line in r.trace if line.startswith("ev mdio read 1E.0020 @0")])


class CommandLine(Tellmar2Case):
    def test_help(self):
        for args in (["-h"], ["--help"], ["-help"], ["-h", "-t", "Diag"], ["--msm", "-h", "bogus"]):
            with self.subTest(args=args):
                r, out = self.tellmar2(*args, opened=False)
                self.assertUsage(out, "tellmar2_usage.txt")
                self.assertEqual(r.trace, [])

    def test_refused_command_lines(self):
        program = os.path.join(BIN, "tellmar2")
        # (arguments, what follows the banner, a word the parser's own diagnostic holds)
        cases = [
            (["bogus"], "%s: unrecognized argument 'bogus'\n" % program, None),
            (["--msm", "bogus", "more"], "%s: unrecognized argument 'bogus'\n" % program, None),
            (["-t", "Diag"], "Error: Unrecognized HW Interface type - 'Diag'\n", None),
            (["-t", "Diag", "-h"], "Error: Unrecognized HW Interface type - 'Diag'\n", None),
            (["-t", "pCI"], "Error: Unrecognized HW Interface type - 'pCI'\n", None),
            (["-t", ""], "Error: Unrecognized HW Interface type - ''\n", None),
            (["-x"], "", "'-x'"),
            (["--bogus"], "", "'--bogus'"),
            (["-rpf"], "", "ambiguous"),
            (["--msm=1"], "", "doesn't allow an argument"),
            (["-d"], "", "requires an argument"),
        ]
        for args, text, diagnostic in cases:
            with self.subTest(args=args):
                r, out = self.tellmar2(*args, code=1, opened=False)
                self.assertEqual(out, text)
                if diagnostic:
                    self.assertIn(diagnostic, r.err)
                self.assertEqual(r.trace, [])

    def test_no_plugin(self):
        lonely = os.path.join(self.dir, "lonely")
        os.mkdir(lonely)
        shutil.copy(os.path.join(BIN, "tellmar2"), lonely)
        proc = subprocess.run([os.path.join(lonely, "tellmar2")], capture_output=True, text=True, env=self.env())
        self.assertEqual(proc.returncode, 60)
        self.assertTrue(proc.stdout.endswith("\n\nError: Failed to load library 'brisklinkOstrada.so'\n"
                                             "brisklinkOstrada.so: cannot open shared object file: "
                                             "No such file or directory\n"), proc.stdout)

    def test_failed_open_releases_the_plugin(self):
        for knob, code, text in [("fail.HW_OpenAdapter=5:no such adapter", 5,
                                  "Error: Failed to open device - no such adapter\n"),
                                 ("pci.adapters=none", 1, "Error: Failed to open device - Adapter 0 does not exist\n")]:
            with self.subTest(knob=knob):
                self.kvsim("init")
                self.kvsim("set", knob)
                self.clear_trace()
                r = self.run_prog("tellmar2")
                self.assertEqual(r.code, code)
                self.assertTrue(r.out.endswith("\n\n" + text), r.out)
                self.assertNotIn("Chip ID", r.out)
                calls = r.calls()
                self.assertEqual([c for c in calls if c.startswith("HW_CloseAdapter")], [])
                self.assertEqual(calls[-1], "HW_Close")


class EndingFailures(Tellmar2Case):
    """A report whose failure ends the run: its status, the device closed, the later reports skipped."""

    def test_failing_reports(self):
        mdio_restored = ["reg.0x280", "sem.0"]
        # (knob, options, exit status, what follows the preamble, trace lines of the skipped report)
        cases = [
            ("sem.1.held=forever", ["--msm", "--dma"], 63,
             "Couldn't acquire MSM semaphore\nPower cycle setup, or release MSM semaphore: writereg 0x3A4 0x1\n",
             "rd 00008800"),
            ("mdio.stuck=read@3.E808", ["--phy", "--dma"], 66, "Error: Failed to get PHY counters\n", "rd 00008800"),
            ("phy.tge=error", ["--phy", "--tpo"], 64, "Error: Failed to get PHY counters\n", "ev tpo"),
            ("fwmem.0x1FB1000C=0", ["--fw_cfg", "--snps"], 72, "Error: MAC FW config is not present in DRAM\n",
             "ev serdes"),
            ("mdio.stuck=read@1E.C2EA", ["--minisif", "--ncsi"], 66, "", "ev msm2"),
        ]
        for knob, args, code, text, skipped in cases:
            with self.subTest(knob=knob):
                self.kvsim("init")
                self.kvsim("set", knob)
                r, out = self.tellmar2(*args, code=code)
                self.assertEqual(out, self.preamble() + text)
                self.assertEqual([line for line in r.trace if line.startswith(skipped)], [])
                self.assertEqual(self.kvsim("get", *mdio_restored).out, "0x000001A4\n0x00000000\n")

    def test_chip_information_failure_does_not_change_the_status(self):
        self.kvsim("set", "efuse.read.busy=forever")
        _, out = self.tellmar2("--tpo")
        self.assertEqual(out, "Connected to device '%s'\nError: Failed to read eFuse from HW\n" % PCI_DEVICE
                         + self.report("tpo"))

    def test_reports_before_the_failure_are_printed(self):
        self.kvsim("set", "fwmem.0x1FB1000C=0")
        _, out = self.tellmar2("--ncsi", "--fw_cfg", "--tpo", code=72)
        self.assertEqual(out, self.preamble() + self.report("tpo") + "Error: MAC FW config is not present in DRAM\n")


if __name__ == "__main__":
    unittest.main()
