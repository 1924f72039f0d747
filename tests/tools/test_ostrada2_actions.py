"""ostrada2's actions against the controller model: the whole output of each (golden files under
tests/golden/ostrada2) and, from the model's trace, what each did to the chip: which registers a
read or write touched and how, the MSM windows and their semaphore, the PHY probe, the firmware
memory mailbox and the PHY memory window, and the bus selector of -dev_id."""
import unittest

from ostrada2case import CONNECTED, Ostrada2Case

# Registers with distinct values, so that every golden line shows what was read.
MAC_VALUES = {0x10: 0x12345678, 0x14: 0x9ABCDEF0, 0x18: 0x0F0F0F0F, 0x1C: 0xA5A5A5A5, 0x30: 0x000000F3,
              0x2200: 0x11111111, 0x2204: 0x22222222, 0x2208: 0x33333333, 0x220C: 0x44444444,
              0x2210: 0x55555555, 0x2214: 0x66666666}


class ActionCase(Ostrada2Case):
    def setUp(self):
        super().setUp()
        self.kvsim("set", *["reg.0x%X=0x%08X" % kv for kv in MAC_VALUES.items()])

    def mac_accesses(self, result):
        """The MAC bus accesses of the run (the open makes none)."""
        return result.bus()

    def reg(self, name):
        return int(self.kvsim("get", name).out, 16)


class MacRegisters(ActionCase):
    def test_reads(self):
        # (arguments, golden, MAC registers read)
        cases = [
            (["-rr", "0x10"], "rr_one.txt", [0x10]),
            (["-rr", "0x10:0x1C"], "rr_range.txt", [0x10, 0x14, 0x18, 0x1C]),
            (["-rr", "0x10:0x1E"], "rr_range.txt", [0x10, 0x14, 0x18, 0x1C]),
            (["-rr", "0x30.7:4"], "rr_field.txt", [0x30]),
            (["-rr", "0x30.1"], "rr_bit.txt", [0x30]),
            (["-rr64", "0x2200:0x2210"], "rr64_range.txt", [0x2200, 0x2204, 0x2208, 0x220C, 0x2210, 0x2214]),
            (["-rr64", "0x2200.35:4"], "rr64_field.txt", [0x2200, 0x2204]),
        ]
        for args, golden, reads in cases:
            with self.subTest(args=args):
                r, out = self.ostrada2(*args)
                self.assertGolden(out, "ostrada2/" + golden)
                self.assertEqual(r.bus(), [("rd", a, MAC_VALUES[a]) for a in reads])

    def test_raw_read_has_no_banner(self):
        r, out = self.ostrada2("-rrh", "0x10:0x18", banner=False)
        self.assertGolden(out, "ostrada2/rrh_range.txt")
        r, out = self.ostrada2("-rrh", "0x30.7:4", banner=False)
        self.assertEqual(out, CONNECTED + "0x00000030.7:4: 0xf \n")

    def test_field_write_reads_then_writes_and_prints_the_value_given(self):
        r, out = self.ostrada2("-wr", "0x30.7:4", "0x5")
        self.assertEqual(out, CONNECTED + "Register 0x00000030.7:4: 0x5 written\n")
        self.assertEqual(r.bus(), [("rd", 0x30, 0xF3), ("wr", 0x30, 0x53)])

    def test_whole_write_does_not_read(self):
        r, out = self.ostrada2("-wr", "0x30", "5")
        self.assertEqual(out, CONNECTED + "Register 0x00000030: 0x00000005 written\n")
        self.assertEqual(r.bus(), [("wr", 0x30, 5)])

    def test_range_write(self):
        r, out = self.ostrada2("-wr", "0x10:0x18", "0x77")
        self.assertGolden(out, "ostrada2/wr_range.txt")
        self.assertEqual(r.bus(), [("wr", a, 0x77) for a in (0x10, 0x14, 0x18)])

    def test_64bit_writes(self):
        r, out = self.ostrada2("-wr64", "0x2200", "0x123456789ABCDEF0")
        self.assertEqual(out, CONNECTED + "Register 0x00002200: 0x123456789abcdef0 written\n")
        self.assertEqual([c for c in r.calls() if "64" in c], ["HW_Write64 0 0x00 0x00002200 0x123456789ABCDEF0"])
        r, out = self.ostrada2("-wr64", "0x2200.39:32", "0xAB")
        self.assertEqual(out, CONNECTED + "Register 0x00002200.39:32: 0xab written\n")
        self.assertEqual([c for c in r.calls() if "64" in c],
                         ["HW_Read64 0 0x00 0x00002200 = 0x123456789ABCDEF0",
                          "HW_Write64 0 0x00 0x00002200 0x123456AB9ABCDEF0"])

    def test_range_ends_at_the_top_of_the_address_space(self):
        for args, reads in ((["-rr", "0xFFFFFFF8:0xFFFFFFFF"], [0xFFFFFFF8, 0xFFFFFFFC]),
                            (["-rr", "0xFFFFFFFC:0xFFFFFFFC"], [0xFFFFFFFC]),
                            (["-rr64", "0xFFFFFFF0:0xFFFFFFFF"], [0xFFFFFFF0, 0xFFFFFFF4, 0xFFFFFFF8, 0xFFFFFFFC])):
            with self.subTest(args=args):
                r, out = self.ostrada2(*args)
                self.assertEqual([a for _, a, _ in r.bus()], reads)
                self.assertEqual(out.count("\n"), 1 + (len(reads) if args[0] == "-rr" else len(reads) // 2))

    def test_dev_id_sets_the_bus_selector_of_every_register_call(self):
        for dev_id in ("0x79", "0x179"):
            with self.subTest(dev_id=dev_id):
                r, _ = self.ostrada2("-dev_id", dev_id, "-rr", "0x10:0x14")
                register_calls = [c for c in r.calls() if c.startswith(("HW_Read32", "HW_Write32"))]
                self.assertEqual(register_calls, ["HW_Read32 0 0x79 0x00000010 = 0x12345678",
                                                  "HW_Read32 0 0x79 0x00000014 = 0x9ABCDEF0"])


class MsmRegisters(ActionCase):
    def test_msm_reads_go_through_window_1_under_semaphore_1(self):
        r, out = self.ostrada2("-rmsm", "0x100:0x108")
        self.assertGolden(out, "ostrada2/rmsm_range.txt")
        sem = self.events(r, "sem")
        self.assertEqual(sem, ["1 taken", "1 released"] * 3)
        self.assertEqual([e.split(" =")[0] for e in self.events(r, "msm1")], ["read 100", "read 104", "read 108"])
        self.assertEqual(self.events(r, "msm2"), [])

    def test_msm_writes(self):
        old = self.reg("msm.0x100")
        r, out = self.ostrada2("-wmsm", "0x100.3:0", "5")
        self.assertEqual(out, CONNECTED + "Register MSM 0x00000100.3:0: 0x5 written\n")
        self.assertEqual(self.events(r, "msm1"), ["read 100 = %08X" % old, "write 100 = %08X" % (old & ~0xF | 5)])
        self.assertEqual(self.events(r, "sem"), ["1 taken", "1 released"] * 2)
        r, out = self.ostrada2("-wmsm", "0x104", "0xCAFE")
        self.assertEqual(self.events(r, "msm1"), ["write 104 = 0000CAFE"])
        self.assertEqual(self.reg("msm.0x104"), 0xCAFE)

    def test_ncsi_msm_goes_through_window_2_without_semaphore(self):
        r, out = self.ostrada2("-rnmsm", "0x0:0x8")
        self.assertGolden(out, "ostrada2/rnmsm_range.txt")
        self.assertEqual([e.split(" =")[0] for e in self.events(r, "msm2")], ["read 000", "read 004", "read 008"])
        self.assertEqual(self.events(r, "sem"), [])
        self.kvsim("set", "ncsimsm.0x8=0x000000FF")   # bits outside the field stay as they are
        r, out = self.ostrada2("-wnmsm", "0x8.15:8", "0x3C")
        self.assertEqual(out, CONNECTED + "Register NCSI MSM 0x00000008.15:8: 0x3c written\n")
        self.assertEqual(self.events(r, "msm2"), ["read 008 = 000000FF", "write 008 = 00003CFF"])
        self.assertEqual(self.reg("ncsimsm.0x8"), 0x3CFF)
        self.assertEqual(self.events(r, "sem"), [])


class PhyRegisters(ActionCase):
    def mdio(self, result):
        """The PHY registers read and written, as "read 01.0008 @0", without values."""
        return [e.split(" =")[0] for e in self.events(result, "mdio") if not e.startswith("address")]

    def test_read_after_a_probe(self):
        self.kvsim("set", "phy.address=3", "mmd01.0x2=0x03A1", "mmd01.0x3=0xB881", "mmd01.0x4=0x8000",
                   "mmd01.0x5=0x0082")
        r, out = self.ostrada2("-rpr", "1.2:1.5")
        self.assertGolden(out, "ostrada2/rpr_range.txt")
        probe = ["read 01.0008 @%d" % a for a in range(4)]
        self.assertEqual(self.mdio(r), probe + ["read 01.000%d @3" % reg for reg in range(2, 6)])

    def test_phy_id_skips_the_probe(self):
        self.kvsim("set", "phy.address=3")
        r, out = self.ostrada2("-phy_id", "0x83", "-rpr", "1.8.15:14")
        self.assertEqual(out, CONNECTED + "Register PHY 3 0x01.0x0008.15:14: 0x2 : 10------ --------\n")
        self.assertEqual(self.mdio(r), ["read 01.0008 @3"])

    def test_failed_probe_runs_the_action_at_address_0_without_a_message(self):
        self.kvsim("set", "phy.absent=1")
        r, out = self.ostrada2("-rpr", "1.2")
        self.assertEqual(out, CONNECTED + "Register PHY 0 0x01.0x0002: 0xffff : 11111111 11111111\n")
        self.assertEqual(self.events(r, "mdio")[-1], "read 01.0002 @0 = FFFF, no PHY")

    def test_writes(self):
        r, out = self.ostrada2("-wpr", "1.0x84", "0x2000")
        self.assertEqual(out, CONNECTED + "Register PHY 0 0x01.0x0084: 0x2000 written\n")
        self.assertEqual(self.mdio(r), ["read 01.0008 @0", "write 01.0084 @0"])
        self.kvsim("set", "mmd01.0x84=0x00FF")   # bits outside the field stay as they are
        r, out = self.ostrada2("-wpr", "1.0x84.15:13", "3")
        self.assertEqual(out, CONNECTED + "Register PHY 0 0x01.0x0084.15:13: 0x3 written\n")
        self.assertEqual(self.mdio(r), ["read 01.0008 @0", "read 01.0084 @0", "write 01.0084 @0"])
        self.assertEqual([e for e in self.events(r, "mdio") if "01.0084" in e and not e.startswith("address")],
                         ["read 01.0084 @0 = 00FF", "write 01.0084 @0 = 60FF"])
        self.assertEqual(self.reg("mmd01.0x84"), 0x60FF)

    def test_range_ends_at_register_0xffff(self):
        r, out = self.ostrada2("-rpr", "7.0xFFFE:7.0xFFFF")
        self.assertEqual(self.mdio(r)[1:], ["read 07.FFFE @0", "read 07.FFFF @0"])
        self.assertEqual(out.count("\n"), 3)

    def test_failed_access_ends_the_range_with_its_status(self):
        self.kvsim("set", "mdio.stuck=read@1.0004")
        r, out = self.ostrada2("-rpr", "1.2:1.5", code=66)
        self.assertEqual([line.split(":")[0] for line in out.splitlines()[1:]],
                         ["Register PHY 0 0x01.0x0002", "Register PHY 0 0x01.0x0003"])


class Memory(ActionCase):
    def mailbox_reads(self, result):
        return [int(e.split()[1], 16) for e in self.events(result, "mailbox")]

    def phy_memory_reads(self, result):
        return [int(e.split()[2], 16) for e in self.events(result, "phy") if e.startswith("mem read")]

    def test_firmware_memory_through_the_mailbox(self):
        r, out = self.ostrada2("-rm", "0x1FB10000", "20")
        self.assertGolden(out, "ostrada2/rm.txt")
        self.assertEqual(self.mailbox_reads(r), [0x1FB10000 + 4 * i for i in range(5)])
        r, out = self.ostrada2("-rmh", "0x1FB10000", "20", banner=False)
        self.assertGolden(out, "ostrada2/rmh.txt")

    def test_firmware_memory_address_and_size_alignment(self):
        # (arguments, dwords read, address printed)
        for args, reads in ((["-rm", "0x1003", "5"], [0x1000, 0x1004]),
                            (["-rm", "0x80001000"], [0x1000]),
                            (["-rm", "0x1FB10002", "1"], [0x1FB10000])):
            with self.subTest(args=args):
                r, out = self.ostrada2(*args)
                self.assertEqual(self.mailbox_reads(r), reads)
                self.assertTrue(out.startswith(CONNECTED + "Memory at 0x%08x: [" % reads[0]), out)
                self.assertEqual(out.count("0x") - 1, len(reads))

    def test_stuck_mailbox_ends_with_its_status(self):
        self.kvsim("set", "mailbox.stuck=1")
        r, out = self.ostrada2("-rm", "0x1000", code=64)
        self.assertEqual(out, CONNECTED + "Error: HW error while executing mailbox operation\n")

    def test_phy_memory_through_the_window(self):
        r, out = self.ostrada2("-rpm", "0x3FFE0240", "32")
        self.assertGolden(out, "ostrada2/rpm.txt")
        self.assertEqual(self.phy_memory_reads(r), [0x3FFE0240 + 4 * i for i in range(8)])
        r, out = self.ostrada2("-rpm", "0x3FFE0243", "5")
        self.assertEqual(self.phy_memory_reads(r), [0x3FFE0240, 0x3FFE0244])
        self.assertTrue(out.startswith(CONNECTED + "PHY memory:\n3FFE0243  "), out)
        self.assertEqual(len(out.splitlines()[2].split("|")[1]), 5)

    def test_failed_phy_memory_read_prints_no_dump(self):
        self.kvsim("set", "mdio.stuck=read@1E.0205")
        r, out = self.ostrada2("-phy_id", "0", "-rpm", "0x3FFE0240", "8", code=66)
        self.assertEqual(out, CONNECTED)


if __name__ == "__main__":
    unittest.main()
