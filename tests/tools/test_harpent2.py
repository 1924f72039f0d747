"""harpent2 as a user runs it against the controller model: what a burn leaves in the fuses (before |
wanted, and the PHY check value in its slot), what reached the chip (the power ramp around the burns,
no burn without it, no burn at all when a request is refused), the refusals, -s, the model's faults,
galvori2's own output fed back, and the command line."""
import os
import signal
import unittest

from efuse_tools import STOPS, TERMINAL_JOB, FuseToolCase, HeldRun, to_background
from test_efuse import RAMP, crc16, power_events

POWER_UP = (["vddq level 0 enable 0 power-down 0", "vddq level 0 enable 1 power-down 0"] + power_events(RAMP))
POWER_DOWN = (["vddq level 18 enable 1 power-down 0"] + power_events(reversed(RAMP))
              + ["vddq level 0 enable 1 power-down 1"])
POWER_OFF = "0x01000001\n"
POWERED = "ev efuse " + POWER_UP[-1]   # the ramp up's last step
VERIFIED = "eFuse burned and verified\n"


def table(image):
    rows = ["    |        0        1        2        3        4        5        6        7",
            "----+------------------------------------------------------------------------"]
    for row in range(0, 192, 8):
        rows.append("%3d |" % row + "".join(" %08X" % v for v in image[row:row + 8]))
    return "Prepared next eFuse array to burn:\n" + "\n".join(rows) + "\n"


def mem_file(first, dwords):
    return "@%08d\n" % first + "".join("%02X %02X %02X %02X\n" % (d & 0xFF, d >> 8 & 0xFF, d >> 16 & 0xFF, d >> 24)
                                       for d in dwords)


def with_check_value(image, slot):
    """The image with the check value over its PHY area in the slot (dword 28 LSW, MSW, 29 LSW, MSW)."""
    out = list(image)
    out[28 + slot // 2] |= crc16(out[:32], 112) << (16 * (slot % 2))
    return out


def efuse_events(result):
    return [line[len("ev efuse "):] for line in result.trace if line.startswith("ev efuse ")]


def burned_addresses(result):
    return [int(e.split()[1], 16) for e in efuse_events(result) if e.startswith("burn ") and "abandoned" not in e]


def set_bits(image):
    return [bit << 8 | dword for dword, value in enumerate(image) for bit in range(32) if value >> bit & 1]


class HarpentCase(FuseToolCase):
    def harpent2(self, *args, **kw):
        return self.tool("harpent2", *args, **kw)

    def mem(self, name, first, *dwords):
        return self.write(name, mem_file(first, dwords))

    def mask(self, name, entries):
        lines = ["0x%08X 0x%08X" % entries.get(i, (0, 0)) for i in range(192)]
        return self.write(name, "\n".join(lines) + "\n")

    def power(self):
        return self.kvsim("get", "reg.0x3360").out

    def assertBurned(self, r, out, image, ecc_line=""):
        """A whole successful run: every set bit of the image burned between the ramps, then verified."""
        self.assertEqual(out, ecc_line + table(image) + "Burning eFuse...\n" + VERIFIED)
        self.assertEqual(self.fuses(), image)
        events = efuse_events(r)
        # The first write clears power-down and keeps the enable bit as the last run left it.
        self.assertIn(events[0], ("vddq level 0 enable 0 power-down 0", "vddq level 0 enable 1 power-down 0"))
        self.assertEqual(events[1:len(POWER_UP)], POWER_UP[1:])
        self.assertEqual(events[-len(POWER_DOWN):], POWER_DOWN)
        self.assertEqual(burned_addresses(r), set_bits(image))
        self.assertEqual(self.power(), POWER_OFF)

    def stop_during_the_burn(self, *device, env=None, assertClosed=None):
        """Each row of STOPS at the ramp up's last step: a stop waits until the host's ramp down and
        the close (assertClosed), and the run then ends 0 when continued; one that a SIGCONT follows
        during the hold, or in an orphaned process group, never takes effect. Each signal reaches a
        thread before the next is sent."""
        assertClosed = assertClosed or self.assertHwClosed
        for what, sent, how, stops in STOPS:
            with self.subTest(sent=what):
                self.kvsim("init")
                with HeldRun(self, "harpent2", *device, self.mem("a.mem", 40, 0x21), env=env, **how) as run:
                    run.read_until(POWERED)
                    for sig in sent:
                        run.send(sig)
                    if stops:
                        self.assertEqual(run.until_stopped(), signal.SIGTSTP)
                        self.assertEqual(efuse_events(run)[-len(POWER_DOWN):], POWER_DOWN)
                        assertClosed(run)
                        run.send(signal.SIGCONT)
                    self.assertIsNone(run.until_stopped())
                    code, out, err = run.finish()
                    self.assertEqual(code, 0, out + err)
                    self.assertTrue(out.endswith("Burning eFuse...\n" + VERIFIED), out)
                    self.assertEqual(efuse_events(run)[-len(POWER_DOWN):], POWER_DOWN)
                    assertClosed(run)
                    self.assertNoViolation(run)
                    self.assertEqual(self.power(), POWER_OFF)
                    self.assertEqual(self.fuses()[40], 0x21)

    def assertNothingBurned(self, r, before):
        self.assertNotIn(("wr", 0x3348, 1), r.bus())
        self.assertEqual(self.fuses(), before)
        self.assertEqual(self.power(), POWER_OFF)
        self.assertEqual(efuse_events(r)[-len(POWER_DOWN):], POWER_DOWN)


class Burning(HarpentCase):
    def test_mem_files_above_the_phy_area(self):
        before = self.fuses()
        a = self.mem("a.mem", 40, 0x80000201)
        b = self.mem("b.mem", 100, 0x1, 0xFFFF0000)
        r, out = self.harpent2(a, b)
        image = list(before)
        image[40] |= 0x80000201
        image[100] |= 0x1
        image[101] |= 0xFFFF0000
        self.assertBurned(r, out, image)
        # Power up, the 192 dwords read, the burns, read back, power down: nothing in between.
        events = efuse_events(r)
        reads = ["read dword %d = %08X" % (i, before[i]) for i in range(192)]
        self.assertEqual(events[len(POWER_UP):len(POWER_UP) + 192], reads)

    def test_mask_file_burns_only_its_masked_bits(self):
        self.kvsim("set", "fuse.50=0x1")
        before = self.fuses()
        path = self.mask("m.mask", {50: (0x0000000F, 0x0000000C), 51: (0xFFFFFFFF, 0x00000000),
                                    52: (0x00000000, 0xFFFFFFFF), 33: (0x00019037, 0xFFFFFFFF)})
        r, out = self.harpent2(path)
        image = list(before)
        image[50] = 0xD
        image[33] = 0x00019037
        self.assertBurned(r, out, image)

    def test_wanted_bits_already_burned_change_nothing(self):
        before = self.fuses()
        r, out = self.harpent2(self.mem("same.mem", 64, before[64], before[65]))
        self.assertBurned(r, out, before)


class CheckValue(HarpentCase):
    def test_phy_bits_take_the_slot_after_the_last_one_used(self):
        cases = [
            # (fuses set beforehand, slot expected, its line)
            ({}, 1, "PHY ECC will be placed to dword 28 (MSW)\n"),                 # factory: slot 0 used
            ({28: 0xABCD1857}, 2, "PHY ECC will be placed to dword 29 (LSW)\n"),   # slots 0 and 1 used
            ({28: 0, 29: 0x1}, 3, "PHY ECC will be placed to dword 29 (MSW)\n"),   # a gap before slot 2 stays
            ({28: 0}, 0, "PHY ECC will be placed to dword 28 (LSW)\n"),
        ]
        for preset, slot, line in cases:
            with self.subTest(preset=preset):
                self.kvsim("init")
                if preset:
                    self.kvsim("set", *["fuse.%d=0x%X" % item for item in preset.items()])
                before = self.fuses()
                r, out = self.harpent2(self.mem("phy.mem", 20, 0x00000101))
                image = list(before)
                image[20] |= 0x101
                self.assertBurned(r, out, with_check_value(image, slot), line)

    def test_bits_already_burned_below_dword_32_still_take_a_slot(self):
        before = self.fuses()
        r, out = self.harpent2(self.mem("again.mem", 16, before[16]))
        self.assertBurned(r, out, with_check_value(before, 1), "PHY ECC will be placed to dword 28 (MSW)\n")

    def test_requested_slot(self):
        before = self.fuses()
        image = list(before)
        image[3] |= 0x8000
        r, out = self.harpent2("-e", "3", self.mem("phy.mem", 3, 0x8000))
        self.assertBurned(r, out, with_check_value(image, 3), "PHY ECC will be placed to dword 29 (MSW)\n")

    def test_no_free_slot_ends_before_any_burn(self):
        cases = [
            ({}, ["-e", "0"], "Error: Requested ECC word is not empty\n"),
            ({29: 0x1}, ["-e", "2"], "Error: Requested ECC word is not empty\n"),
            ({29: 0x00010000}, [], "Error: No free PHY ECC words are left\n"),
            ({28: 0xFFFFFFFF, 29: 0xFFFFFFFF}, [], "Error: No free PHY ECC words are left\n"),
        ]
        for preset, args, message in cases:
            with self.subTest(preset=preset, args=args):
                self.kvsim("init")
                if preset:
                    self.kvsim("set", *["fuse.%d=0x%X" % item for item in preset.items()])
                before = self.fuses()
                r, out = self.harpent2(*args, self.mem("phy.mem", 20, 0x1), code=71)
                self.assertEqual(out, message)
                self.assertNothingBurned(r, before)

    def test_no_check_value_with_n(self):
        self.kvsim("set", "fuse.29=0x00010000")   # no slot free: -n does not look
        before = self.fuses()
        image = list(before)
        image[20] |= 0x1
        r, out = self.harpent2("-n", self.mem("phy.mem", 20, 0x1))
        self.assertBurned(r, out, image)

    def test_files_never_give_the_slots(self):
        # Dwords 28 and 29 of a file are passed over: no bits from them, no 1 -> 0 refusal either.
        before = self.fuses()
        r, out = self.harpent2(self.mem("slots.mem", 28, 0xFFFF0000, 0xFFFFFFFF))
        self.assertBurned(r, out, before)


class Refusals(HarpentCase):
    def test_one_to_zero_ends_with_69_and_no_burn(self):
        self.kvsim("set", "fuse.40=0x3")
        before = self.fuses()
        cases = [
            ([self.mem("a.mem", 40, 0x1)], 40, 0x1),
            ([self.mask("a.mask", {40: (0x0, 0x2)})], 40, 0x1),
            # a good dword first, in the PHY area too: still nothing at all burned
            ([self.mem("b.mem", 20, 0x1), self.mem("c.mem", 40, 0x4)], 40, 0x4),
            ([self.mem("d.mem", 16, 0x0)], 16, 0x0),
        ]
        for args, dword, requested in cases:
            with self.subTest(args=args):
                r, out = self.harpent2(*args, code=69)
                self.assertEqual(out, "Error: Can't burn eFuse. Dword %d has 1(s) that can't be turned into 0(s)\n"
                                      "Current eFuse[%03d] = 0x%08x, requested = 0x%08x\n"
                                 % (dword, dword, before[dword], requested))
                self.assertNothingBurned(r, before)


    def test_burned_ones_outside_the_mask_are_no_refusal(self):
        """A ".mask" entry whose mask leaves burned 1 bits out (its value 0 there) is accepted, and only
        its masked bits are added."""
        self.kvsim("set", "fuse.40=0xF0")
        before = self.fuses()
        r, out = self.harpent2(self.mask("m.mask", {40: (0x00000003, 0x0000000F)}))
        image = list(before)
        image[40] = 0xF3
        self.assertBurned(r, out, image)


class SkipBurn(HarpentCase):
    def test_s_burns_nothing_and_compares(self):
        before = self.fuses()
        image = list(before)
        image[40] = 0x10
        r, out = self.harpent2("-s", self.mem("a.mem", 40, 0x10), code=71)
        self.assertEqual(out, table(image) + "Error: Failed to burn eFuse (requested != actual)\n"
                                             "eFuse[040]: 0x00000010 != 0x00000000\n")
        self.assertNothingBurned(r, before)

        r, out = self.harpent2("-s", "-n", self.mem("same.mem", 31, before[31]))
        self.assertEqual(out, table(before) + VERIFIED)
        self.assertNothingBurned(r, before)


class Faults(HarpentCase):
    def test_stuck_bit_fails_naming_the_dword(self):
        """The read-back compares every dword, the first and the last too. Dword 191's factory value
        lacks bit 2, the bit stuck there."""
        cases = [
            # (dword, wanted, stuck fuse bit, dword read back, line before the table)
            (0, 0x21, 0x0500, 0x1, "PHY ECC will be placed to dword 28 (MSW)\n"),
            (40, 0x21, 0x0528, 0x1, ""),
            (191, 0x8C442D3F, 0x02BF, 0x8C442D3B, ""),
        ]
        for dword, wanted, stuck, actual, ecc_line in cases:
            with self.subTest(dword=dword):
                self.kvsim("init")
                self.kvsim("set", "efuse.stuck=0x%04X" % stuck)
                before = self.fuses()
                image = list(before)
                image[dword] |= wanted
                if ecc_line:
                    image = with_check_value(image, 1)
                after = list(image)
                after[dword] = actual
                r, out = self.harpent2(self.mem("a.mem", dword, wanted), code=71)
                self.assertEqual(out, ecc_line + table(image) + "Burning eFuse...\n"
                                      "Error: Failed to burn eFuse (requested != actual)\n"
                                      "eFuse[%03d]: 0x%08x != 0x%08x\n" % (dword, image[dword], actual))
                self.assertEqual(burned_addresses(r), set_bits(image))
                # The stuck bit was burned and read back unset, with every other dword as burned.
                reads = [e for e in efuse_events(r) if e.startswith("read dword ")]
                self.assertEqual(reads[-192:], ["read dword %d = %08X" % (i, after[i]) for i in range(192)])
                self.assertEqual(efuse_events(r)[-len(POWER_DOWN):], POWER_DOWN)
                self.assertEqual(self.fuses(), after)
                self.assertEqual(self.power(), POWER_OFF)

    def test_burn_time_out_keeps_earlier_bits_and_switches_off(self):
        self.kvsim("set", "efuse.burn.busy=forever@0x0528")
        before = self.fuses()
        r, out = self.harpent2(self.mem("a.mem", 40, 0x21), code=68)
        self.assertTrue(out.endswith("Burning eFuse...\nError: Failed to burn eFuse (hardware error)\n"), out)
        after = list(before)
        after[40] = 0x1   # bit 0 burned, bit 5 never finished
        self.assertEqual(self.fuses(), after)
        self.assertIn("burn 0528 abandoned", efuse_events(r))
        self.assertEqual(efuse_events(r)[-len(POWER_DOWN):], POWER_DOWN)
        self.assertEqual(self.power(), POWER_OFF)
        self.assertEqual(burned_addresses(r)[-1], 0x0028)

    def test_read_that_never_answers(self):
        for knob, violations in (("efuse.read.busy=forever", False), ("efuse.mailbox=disabled", True)):
            with self.subTest(knob=knob):
                self.kvsim("init")
                self.kvsim("set", knob)
                before = self.fuses()
                r, out = self.harpent2(self.mem("a.mem", 40, 0x1), code=68, violations=violations)
                self.assertEqual(out, "Error: Failed to read current eFuse data\n")
                self.assertNothingBurned(r, before)


class Signals(HarpentCase):
    def test_stop_during_a_burn_waits_for_the_power_to_go_off(self):
        """Ctrl-C, SIGTERM and every other signal that would end the tool take effect only once the
        power is off and the device closed."""
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT, signal.SIGUSR1, signal.SIGALRM):
            with self.subTest(signal=sig):
                self.kvsim("init")
                self.kvsim("set", "efuse.burn.busy=forever@0x0528")   # a burn that takes its whole time-out
                run = HeldRun(self, "harpent2", self.mem("a.mem", 40, 0x21))
                run.read_until("wr 00003340 00000528")   # bit 0 burned, bit 5 requested
                run.proc.send_signal(sig)
                code, out, err = run.finish()
                self.assertEqual(code, -sig, out + err)
                self.assertTrue(out.endswith("Error: Failed to burn eFuse (hardware error)\n"), out)
                self.assertEqual(efuse_events(run)[-len(POWER_DOWN):], POWER_DOWN)
                self.assertEqual(run.lines[-1], "call HW_Close")
                self.assertEqual(self.power(), POWER_OFF)

    def test_ctrl_z_during_a_burn_waits_for_the_power_to_go_off(self):
        self.stop_during_the_burn()

    def test_background_run_at_a_tostop_terminal_prints_its_lines(self):
        """A run in the background during the burn (here the terminal's foreground group moves away
        from it there) at a terminal that stops background output (stty tostop): its lines during the
        burn still go to the terminal, and it ends 0, never stopped with the power up."""
        run = HeldRun(self, "harpent2", self.mem("a.mem", 40, 0x21), runner=TERMINAL_JOB)
        run.read_until(POWERED)
        to_background(run)
        code, out, err = run.finish()
        self.assertEqual((code, err), (0, ""), out)
        self.assertTrue(out.endswith("Burning eFuse...\n" + VERIFIED), out)
        self.assertEqual(efuse_events(run)[-len(POWER_DOWN):], POWER_DOWN)
        self.assertEqual(self.power(), POWER_OFF)
        self.assertEqual(self.fuses()[40], 0x21)

    def test_killed_during_a_burn_keeps_what_it_burned(self):
        """SIGKILL cannot be held: the bits burned so far and the power at full level stay in the chip
        (and its state), and the next run finishes the burn and switches the power off."""
        self.kvsim("set", "efuse.burn.busy=forever@0x0528")
        before = self.fuses()
        path = self.mem("a.mem", 40, 0x21)
        run = HeldRun(self, "harpent2", path)
        run.read_until("wr 00003340 00000528")   # bit 0 burned, bit 5 requested
        run.proc.kill()
        code, out, err = run.finish()
        self.assertEqual(code, -signal.SIGKILL)
        after = list(before)
        after[40] = 0x1
        self.assertEqual(self.fuses(), after)
        self.assertEqual(self.power(), "0x00120001\n")

        self.kvsim("set", "efuse.burn.busy=")
        r, out = self.harpent2(path)
        after[40] = 0x21
        self.assertEqual(out, table(after) + "Burning eFuse...\n" + VERIFIED)
        self.assertEqual(self.fuses(), after)
        self.assertEqual(efuse_events(r)[-len(POWER_DOWN):], POWER_DOWN)
        self.assertEqual(self.power(), POWER_OFF)


class RoundTrip(HarpentCase):
    def galvori_mem(self):
        _, out = self.tool("galvori2", "-f", "mem")
        return self.write("fuses.mem", out)

    def test_own_mem_output_burns_only_a_check_value(self):
        path = self.galvori_mem()
        for slot in (1, 2, 3):   # each run takes the next slot, and nothing else
            with self.subTest(slot=slot):
                before = self.fuses()
                r, out = self.harpent2(path)
                line = "PHY ECC will be placed to dword %d (%cSW)\n" % (28 + slot // 2, "LM"[slot % 2])
                self.assertBurned(r, out, with_check_value(before, slot), line)
        before = self.fuses()
        r, out = self.harpent2(path, code=71)
        self.assertEqual(out, "Error: No free PHY ECC words are left\n")
        self.assertNothingBurned(r, before)

    def test_slot_3_used_ends_before_any_burn(self):
        self.kvsim("set", "fuse.29=0x12340000")
        path = self.galvori_mem()
        before = self.fuses()
        r, out = self.harpent2(path, code=71)
        self.assertEqual(out, "Error: No free PHY ECC words are left\n")
        self.assertNothingBurned(r, before)


class CommandLine(HarpentCase):
    def test_help(self):
        for args in (["-h"], ["--help"], ["-help"], ["-n", "-h", "bogus"]):
            with self.subTest(args=args):
                r, out = self.harpent2(*args, opened=False)
                self.assertUsage(out, "harpent2/usage.txt")
                self.assertEqual(r.trace, [])

    def test_refused_command_lines(self):
        mem = self.mem("a.mem", 40, 0x1)
        mem2 = self.mem("b.mem", 40, 0x2)
        mask = self.mask("a.mask", {})
        missing = os.path.join(self.dir, "missing.mem")
        bad = self.write("bad.mem", "@00000000\n01 02 03\n")
        cases = [
            ([], 1, "Error: No config file provided\n"),
            (["-n", "-s"], 1, "Error: No config file provided\n"),
            (["fuses.txt"], 1, "Error: Unrecognized file format - 'fuses.txt'\n"),
            ([mem, mask], 1, "Error: .mem and .mask files can't be provided at the same time\n"),
            ([mask, mem], 1, "Error: .mem and .mask files can't be provided at the same time\n"),
            ([mask, mask], 1, "Error: Only one .mask file can be provided\n"),
            ([missing], 67, "Error: Failed to open file '%s' for reading\n" % missing),
            ([bad], 61, "%s:2 - failed to parse line - '01 02 03'\n" % bad),
            ([mem, mem2], 61, "%s:2 - dword 40 overlapped with previous configs\n" % mem2),
            (["-e", "x", mem], 61, "Error: Failed to parse ECC word - 'x'\n"),
            (["-e", "", mem], 61, "Error: Failed to parse ECC word - ''\n"),
            (["-e", "1x", mem], 61, "Error: Failed to parse ECC word - '1x'\n"),
            (["-e", "4", mem], 61, "Error: ECC word should be one of 0, 1, 2 or 3.\n"),
            (["-e", "-1", mem], 61, "Error: ECC word should be one of 0, 1, 2 or 3.\n"),
            (["-e", "0x100000000", mem], 61, "Error: ECC word should be one of 0, 1, 2 or 3.\n"),
            (["-t", "Pci", mem], 1, "Error: Unrecognized HW Interface type - 'Pci'\n"),
            (["-q", mem], 1, ""),
            ([mem, "-e"], 1, ""),
        ]
        for args, code, text in cases:
            with self.subTest(args=args):
                r, out = self.harpent2(*args, code=code, opened=False)
                self.assertEqual(out, text)
                self.assertEqual(r.trace, [])

    def test_ecc_word_in_any_base(self):
        before = self.fuses()
        for text, slot in (("0x3", 3), ("02", 2)):
            with self.subTest(text=text):
                self.kvsim("init")
                image = list(before)
                image[20] |= 0x1
                r, out = self.harpent2("-e", text, self.mem("phy.mem", 20, 0x1))
                line = "PHY ECC will be placed to dword 29 (%cSW)\n" % "LM"[slot % 2]
                self.assertBurned(r, out, with_check_value(image, slot), line)


if __name__ == "__main__":
    unittest.main()
