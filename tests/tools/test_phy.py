"""PHY access, hardware semaphores and the firmware memory mailbox through the library, as kvlib
drives them: what each operation printed and returned, and the exact plug-in calls and chip events
the model saw. Some cases wait for a time-out (about 1 s for a semaphore, 2 s for the TGE request,
3 s for a probe), so the file carries the CTest label slow."""
import os
import re
import time

from kvtest import GOLDEN, BoardCase, ToolCase

ANY = None          # any value
IDLE = "idle"       # a read of the MDIO command register with the busy bit clear

# Families on which the library drives the MAC's MDIO master, and those that hand PHY accesses to
# the plug-in: (device name, fakes folder).
MAC_ROUTE = [("PCI", None), ("DIAG", "diag")]
PLUGIN_ROUTE = [("J3", "j3"), ("TCP[127.0.0.1,0000-01:00.0]", None)]

FACTORY_MDIO_CONTROL = 0x1A4


def rd(address, value=ANY):
    return ("rd", address, value)


def wr(address, value):
    return ("wr", address, value)


def mdio(mmd, reg, write=None, read=ANY, phy=0, control=FACTORY_MDIO_CONTROL):
    """The MAC register calls of one MDIO transaction: save and set the control register, the
    address cycle, the read or write cycle, each after a wait, and the control register back."""
    target = (phy << 5 | mmd) & 0x3FF
    calls = [rd(0x280, control), wr(0x280, 0x20D), rd(0x284, IDLE), wr(0x28C, reg), wr(0x284, 0xB000 | target),
             rd(0x284, IDLE)]
    if write is None:
        calls += [wr(0x284, 0x9000 | target), rd(0x284, IDLE), rd(0x290, read)]
    else:
        calls += [wr(0x288, write), wr(0x284, 0xA000 | target), rd(0x284, IDLE)]
    return calls + [wr(0x280, control)]


ACQUIRE = [rd(0x3A0, 1)]
RELEASE = [rd(0x3A0, 0), wr(0x3A0, 1)]   # a field write: read, then write bit 0


def locked(calls):
    return ACQUIRE + calls + RELEASE


def mac_indirect(mmd, reg, write=None, read=ANY, status=1):
    """An access through the indirect window on the MAC route: the semaphore once around it all."""
    calls = mdio(0x1E, 0xC47F, write=0) + mdio(0x1E, 0xC47C, write=reg)
    if write is not None:
        calls += mdio(0x1E, 0xC47D, write=write)
    calls += mdio(0x1E, 0xC47E, write=(0x200 if write is not None else 0x100) | mmd)
    calls += mdio(0x1E, 0xC47F, read=status)
    if write is None:
        calls += mdio(0x1E, 0xC47D, read=read)
    return locked(calls)


def plugin_read(mmd, reg, value=ANY, phy=0):
    return [("phyrd", phy, mmd, reg, value), ("fail", 0)]


def plugin_write(mmd, reg, value, phy=0):
    return [("phywr", phy, mmd, reg, value), ("fail", 0)]


def plugin_indirect(mmd, reg, write=None, read=ANY):
    calls = plugin_write(0x1E, 0xC47F, 0) + plugin_write(0x1E, 0xC47C, reg)
    if write is not None:
        calls += plugin_write(0x1E, 0xC47D, write)
    calls += plugin_write(0x1E, 0xC47E, (0x200 if write is not None else 0x100) | mmd)
    calls += plugin_read(0x1E, 0xC47F, 1)
    if write is None:
        calls += plugin_read(0x1E, 0xC47D, read)
    return calls


def device_calls(result):
    """The plug-in calls of the operation itself, as tuples: from the first call that reaches the chip
    to the close."""
    calls = []
    for call in result.calls():
        w = call.split()
        if w[0] == "HW_Read32":
            calls.append(("rd", int(w[3], 16), int(w[5], 16)))
        elif w[0] == "HW_Write32":
            calls.append(("wr", int(w[3], 16), int(w[4], 16)))
        elif w[0] == "HW_Read":
            calls.append(("phyrd", int(w[2]), int(w[3]), int(w[4]), int(w[6], 16)))
        elif w[0] == "HW_Write":
            calls.append(("phywr", int(w[2]), int(w[3]), int(w[4]), int(w[5], 16)))
        elif w[0] == "HW_Fail" and calls:
            calls.append(("fail", int(w[2])))
        elif w[0] == "HW_CloseAdapter":
            break
    return calls


def fits(actual, expected):
    if expected == ANY:
        return True
    if expected == IDLE:
        return isinstance(actual, int) and actual & 0x80000000 == 0
    return actual == expected


def phy_accesses(result, kind):
    """(MMD, register) of each PHY register read ("read") or write ("write") in order, from the MDIO
    master's frames or the plug-in's calls, whichever the family uses."""
    found = []
    for line in result.trace:
        w = line.split()
        if line.startswith("ev mdio " + kind + " ") and "stuck" not in w:
            mmd, reg = w[3].split(".")
            found.append((int(mmd, 16), int(reg, 16)))
        elif line.startswith("call HW_" + kind.capitalize() + " "):
            found.append((int(w[4]), int(w[5])))
    return found


def events(result, prefix):
    return [line for line in result.trace if line.startswith(prefix)]


BOARD_FRAME = re.compile(r"(read|write) ([0-9A-F]{2})\.([0-9A-F]{4}) @(\d+) = ([0-9A-F]{4})$")


def board_frames(result):
    """A board's MDIO frames in a run, shaped as the PHY calls of device_calls (without their
    HW_Fail): ("phyrd" or "phywr", PHY address, MMD, register, value)."""
    frames = []
    for text in result.events("ev board mdio "):
        m = BOARD_FRAME.match(text)
        frames.append(("phyrd" if m[1] == "read" else "phywr", int(m[4]), int(m[2], 16), int(m[3], 16), int(m[5], 16)))
    return frames


def without_fail(calls):
    return [c for c in calls if c[0] != "fail"]


class PhyCase(ToolCase):
    def kvlib(self, name, *args, fakes=None):
        return self.run_prog("kvlib", name, *args, fakes=fakes)

    def get(self, *names):
        return [int(v, 16) for v in self.kvsim("get", *names).out.split()]

    def assertCalls(self, result, expected, actual=None):
        if actual is None:
            actual = device_calls(result)
        # Wildcards take the actual value where it fits, so a difference shows as a plain diff.
        want = []
        for i, exp in enumerate(expected):
            got = actual[i] if i < len(actual) else None
            if got is not None and len(got) == len(exp) and all(fits(a, e) for a, e in zip(got, exp)):
                want.append(got)
            else:
                want.append(tuple("*" if e in (ANY, IDLE) else e for e in exp))
        self.assertEqual(actual, want)

    def timed(self, name, *args, fakes=None):
        start = time.monotonic()
        result = self.kvlib(name, *args, fakes=fakes)
        return result, time.monotonic() - start


class MacRoute(PhyCase):
    """PCI and DIAG: one semaphore-0 acquire, the MDIO phases, one release, and nothing else."""

    def test_register_read_and_write(self):
        for name, fakes in MAC_ROUTE:
            with self.subTest(name=name):
                self.kvsim("init")
                self.clear_trace()
                r = self.kvlib(name, "prr", "1", "8", fakes=fakes)
                self.assertEqual((r.out.splitlines()[-1], r.code), ("0xB301", 0))
                self.assertCalls(r, locked(mdio(1, 0x0008, read=0xB301)))
                self.assertEqual(len(device_calls(r)), 13)
                self.assertNoViolation(r)

                self.clear_trace()
                r = self.kvlib(name, "pwr", "0x1D", "0xC0DE", "0xBEEF", fakes=fakes)
                self.assertEqual(r.code, 0)
                self.assertCalls(r, locked(mdio(0x1D, 0xC0DE, write=0xBEEF)))
                self.assertEqual(len(device_calls(r)), 13)
                self.assertEqual(self.get("mmd1D.0xC0DE", "reg.0x280", "sem.0"), [0xBEEF, FACTORY_MDIO_CONTROL, 0])
                self.assertNoViolation(r)

    def test_indirect_mmds_go_through_the_window_under_one_semaphore_hold(self):
        self.kvsim("set", "mmd0B.0x10=0x0B10", "mmd1B.0xFFFF=0x1BFF")
        cases = [("0xA", "6", 0x0307), ("0xB", "0x10", 0x0B10), ("0x1B", "0xFFFF", 0x1BFF)]
        for mmd, reg, value in cases:
            with self.subTest(mmd=mmd):
                self.clear_trace()
                r = self.kvlib("PCI", "prr", mmd, reg)
                self.assertEqual((r.out.splitlines()[-1], r.code), ("0x%04X" % value, 0))
                self.assertCalls(r, mac_indirect(int(mmd, 0), int(reg, 0), read=value))
                self.assertEqual(len(events(r, "ev sem 0 taken")), 1)
                self.assertEqual(len(events(r, "ev sem 0 released")), 1)
                self.assertNoViolation(r)
        self.clear_trace()
        r = self.kvlib("PCI", "pwr", "0x1B", "0x20", "0x1234")
        self.assertEqual(r.code, 0)
        self.assertCalls(r, mac_indirect(0x1B, 0x20, write=0x1234))
        self.assertEqual(self.get("mmd1B.0x20"), [0x1234])
        self.assertNoViolation(r)

    def test_indirect_window_status(self):
        # 1 and 3 both mean done, 2 failure; 0 stays "working" for all 1,001 polls.
        cases = [("1", 0, "0x0307\n"), ("3", 0, "0x0307\n"), ("fail", 64, ""), ("never", 64, "")]
        for knob, code, out in cases:
            with self.subTest(knob=knob):
                self.kvsim("set", "phy.indirect=" + knob)
                self.clear_trace()
                r = self.kvlib("PCI", "prr", "0xA", "6")
                self.assertEqual((r.out, r.code), ("Connected to device '0000-01:00.0'\n" + out, code))
                status_reads = phy_accesses(r, "read").count((0x1E, 0xC47F))
                self.assertEqual(status_reads, 1001 if knob == "never" else 1)
                self.assertEqual(self.get("sem.0"), [0])
                self.assertNoViolation(r)

    def test_mdio_time_outs_restore_control_and_skip_the_rest(self):
        # (knob, command, the cycle commands that must be issued, the cycle that must not)
        cases = [
            ("mdio.stuck=address", ["prr", "1", "8"], [0xB001], 0x9001),
            ("mdio.stuck=read", ["prr", "1", "8"], [0xB001, 0x9001], None),
            ("mdio.stuck=address", ["pwr", "1", "0x10", "5"], [0xB001], 0xA001),
            ("mdio.stuck=write", ["pwr", "1", "0x10", "5"], [0xB001, 0xA001], None),
            ("mdio.busy=10000", ["prr", "1", "8"], [0xB001], 0x9001),
        ]
        for knob, command, issued, skipped in cases:
            with self.subTest(knob=knob, command=command[0]):
                self.kvsim("init")
                self.kvsim("set", knob, "reg.0x280=0x12345")
                self.clear_trace()
                r = self.kvlib("PCI", *command)
                self.assertEqual((r.out, r.code), ("Connected to device '0000-01:00.0'\n", 66))
                calls = device_calls(r)
                commands = [c[2] for c in calls if c[:2] == ("wr", 0x284)]
                self.assertEqual(commands, issued)
                self.assertNotIn(skipped, commands)
                # The wait that failed read the busy bit 10,000 times, all set.
                busy = [c for c in calls if c[:2] == ("rd", 0x284) and c[2] & 0x80000000]
                self.assertEqual(len(busy), 10000)
                self.assertEqual(calls[-3:], [wr(0x280, 0x12345), rd(0x3A0, 0), wr(0x3A0, 1)])
                self.assertNotIn(("rd", 0x290), [c[:2] for c in calls])
                self.assertEqual(self.get("reg.0x280", "sem.0", "mmd01.0x10"), [0x12345, 0, 0])

    def test_busy_master_is_waited_for_up_to_ten_thousand_reads(self):
        self.kvsim("set", "mdio.busy=9999")
        r = self.kvlib("PCI", "prr", "1", "8")
        self.assertEqual((r.out.splitlines()[-1], r.code), ("0xB301", 0))
        busy = [c for c in device_calls(r) if c[:2] == ("rd", 0x284) and c[2] & 0x80000000]
        self.assertEqual(len(busy), 2 * 9999)   # after the address and the read cycle
        self.assertNoViolation(r)

    def test_semaphore_held_elsewhere_times_out_after_a_second_without_touching_the_master(self):
        self.kvsim("set", "sem.0.held=forever")
        r, elapsed = self.timed("PCI", "prr", "1", "8")
        self.assertEqual(r.out, "Connected to device '0000-01:00.0'\n"
                                "Error: Couldn't acquire MDIO semaphore\n"
                                "Power cycle setup, or release MDIO semaphore: wr 0x3A0 0x1\n")
        self.assertEqual(r.code, 63)
        self.assertGreaterEqual(elapsed, 1.0)
        self.assertEqual({c[:2] for c in device_calls(r)}, {("rd", 0x3A0)})
        self.assertNoViolation(r)

    def test_semaphore_held_for_a_few_reads_is_waited_for(self):
        self.kvsim("set", "sem.0.held=3")
        r = self.kvlib("PCI", "prr", "1", "8")
        self.assertEqual(r.code, 0)
        self.assertEqual(device_calls(r)[:4], [rd(0x3A0, 0)] * 3 + [rd(0x3A0, 1)])
        self.assertNoViolation(r)


class PluginRoute(PhyCase):
    """J3, BB and TCP: one HW_Read or HW_Write and then HW_Fail; no semaphore, no MAC register."""

    def test_register_read_write_and_indirect_access(self):
        for name, fakes in PLUGIN_ROUTE:
            with self.subTest(name=name):
                self.kvsim("init")
                self.clear_trace()
                r = self.kvlib(name, "prr", "1", "8", fakes=fakes)
                self.assertEqual((r.out.splitlines()[-1], r.code), ("0xB301", 0))
                self.assertCalls(r, plugin_read(1, 8, 0xB301))

                self.clear_trace()
                r = self.kvlib(name, "pwr", "7", "0x3C", "0xA55A", fakes=fakes)
                self.assertEqual(r.code, 0)
                self.assertCalls(r, plugin_write(7, 0x3C, 0xA55A))
                self.assertEqual(self.get("mmd07.0x3C"), [0xA55A])

                self.clear_trace()
                r = self.kvlib(name, "prr", "0xB", "0x20", fakes=fakes)
                self.assertEqual(r.code, 0)
                self.assertCalls(r, plugin_indirect(0xB, 0x20, read=0))
                self.clear_trace()
                r = self.kvlib(name, "pwr", "0xA", "0x40", "0x77", fakes=fakes)
                self.assertCalls(r, plugin_indirect(0xA, 0x40, write=0x77))
                self.assertEqual(self.get("mmd0A.0x40"), [0x77])
                self.assertEqual(events(r, "ev sem"), [])
                self.assertNoViolation(r)

    def test_plugin_failure_is_the_result(self):
        self.kvsim("set", "fail.HW_Read=7:bus error")
        r = self.kvlib("J3", "prr", "1", "8", fakes="j3")
        self.assertEqual((r.out, r.code), ("Connected to device 'FT01:I2C'\n", 7))
        self.assertCalls(r, [("phyrd", 0, 1, 8, 0), ("fail", 7)])


class BoardPluginRoute(PhyCase, BoardCase):
    """BB: brisklinkBB.so carries each PHY access to the board as one MDIO request, which the board's
    bus turns into one frame; no semaphore, no MAC register."""

    def test_register_read_write_and_indirect_access(self):
        def run(*args):
            r = self.run_board("kvlib", "bb1:0", *args)
            self.assertEqual(r.code, 0, r.out)
            self.assertEqual(r.bus(), [])
            self.assertEqual(events(r, "ev sem"), [])
            requests = [p for program, p, *_ in r.requests if program == "mdio"]
            self.assertEqual(requests, ["mdio_" + ("read" if c[0] == "phyrd" else "write") for c in board_frames(r)])
            return r

        r = run("prr", "1", "8")
        self.assertEqual(r.out, "0xB301\n")
        self.assertCalls(r, without_fail(plugin_read(1, 8, 0xB301)), board_frames(r))

        r = run("pwr", "7", "0x3C", "0xA55A")
        self.assertCalls(r, without_fail(plugin_write(7, 0x3C, 0xA55A)), board_frames(r))
        self.assertEqual(run("prr", "7", "0x3C").out, "0xA55A\n")

        r = run("prr", "0xB", "0x20")
        self.assertCalls(r, without_fail(plugin_indirect(0xB, 0x20, read=0)), board_frames(r))
        r = run("pwr", "0xA", "0x40", "0x77")
        self.assertCalls(r, without_fail(plugin_indirect(0xA, 0x40, write=0x77)), board_frames(r))
        self.assertEqual(run("prr", "0xA", "0x40").out, "0x0077\n")


class RegisterRange(PhyCase):
    def test_mmd_or_register_out_of_range_is_refused_before_anything_is_sent(self):
        cases = [("prr", "32", "1"), ("prr", "1", "0x10000"), ("pwr", "0x20", "0", "1"),
                 ("pwr", "0x1E", "0x1C47C", "1"), ("prr", "0xFFFFFFFF", "0xFFFFFFFF")]
        for name, fakes in MAC_ROUTE[:1] + PLUGIN_ROUTE[:1]:
            for args in cases:
                with self.subTest(name=name, args=args):
                    self.clear_trace()
                    r = self.kvlib(name, *args, fakes=fakes)
                    self.assertEqual(r.out.splitlines()[-1],
                                     "Error: PHY register %X.%X is out of range (MMD 0-1F, register 0-FFFF)"
                                     % (int(args[1], 0), int(args[2], 0)))
                    self.assertEqual(r.code, 61)
                    self.assertEqual(device_calls(r), [])


class Probe(PhyCase):
    def tried(self, result):
        """The MDIO addresses tried, in order."""
        if any(line.startswith("call HW_Read ") for line in result.trace):
            return [phy for kind, phy, *_ in device_calls(result) if kind == "phyrd"]
        return [(c[2] >> 5) & 0x1F for c in device_calls(result) if c[:2] == ("wr", 0x284) and c[2] & 0xF000 == 0xB000]

    def test_order_and_address_found(self):
        # (device, fakes, knobs, addresses tried, address found or None)
        cases = [
            ("PCI", None, ["phy.address=0"], [0], 0),
            ("PCI", None, ["phy.address=5"], [0, 1, 2, 3, 4, 5], 5),
            ("PCI", None, ["phy.absent=1"], list(range(32)), None),
            ("DIAG", "diag", ["phy.address=31"], list(range(32)), 31),
            ("J3", "j3", ["phy.address=37"], [0, 0x25], 0x25),
            ("FT01:MDIO", "j3", ["phy.address=3"], [0, 1, 2, 3], 3),
            ("FT01:MDIO", "j3", ["phy.address=37"], list(range(32)), None),
            ("FT01:I2C", "j3", ["phy.absent=1"], [0, 0x25] + list(range(1, 32)), None),
            ("TCP[127.0.0.1,0000-01:00.0]", None, ["phy.address=2"], [0, 1, 2], 2),
        ]
        for name, fakes, knobs, tried, found in cases:
            with self.subTest(name=name, knobs=knobs):
                self.kvsim("init")
                self.kvsim("set", *knobs)
                self.clear_trace()
                r = self.kvlib(name, "probe", fakes=fakes)
                self.assertEqual(r.out.splitlines()[-1], "PHY address: %d" % (found or 0))
                self.assertEqual(r.code, 0 if found is not None else 66)
                self.assertEqual(self.tried(r), tried)
                self.assertNoViolation(r)

    def test_only_status_two_bits_10b_is_a_phy(self):
        for value, found in [(0x8000, True), (0xBFFF, True), (0xC301, False), (0x4301, False), (0, False)]:
            with self.subTest(value=hex(value)):
                self.kvsim("set", "mmd01.8=%d" % value)
                r = self.kvlib("FT01:MDIO", "probe", fakes="j3")
                self.assertEqual(r.code, 0 if found else 66)

    def test_gives_up_once_three_seconds_have_passed(self):
        # Every try waits 1 s for the semaphore in vain; the probe stops after the try that ends
        # past 3 s instead of going on to address 31.
        self.kvsim("set", "sem.0.held=forever")
        r, elapsed = self.timed("PCI", "probe")
        self.assertEqual((r.out.splitlines()[-1], r.code), ("PHY address: 0", 66))
        # Each try waits at least 1 s, so the fourth ends past 3 s at the latest; a slower machine
        # passes 3 s after fewer tries. A probe that gave up before 3 s fails the time bound.
        tries = r.out.count("Error: Couldn't acquire MDIO semaphore\n")
        self.assertGreaterEqual(tries, 1)
        self.assertLessEqual(tries, 4)
        self.assertGreaterEqual(elapsed, 3.0)



class BoardProbe(PhyCase, BoardCase):
    def test_order_and_address_found(self):
        # (device, knobs, addresses tried, address found or None); the board opens a session for each
        # address tried. An MDIO port reaches the PHY at its MDIO address. On an SMBus port nothing
        # answers at address 0, the first try, and brisklinkBB keeps that failure for good, so the
        # controller's SMBus address (0x25), tried next, does not count either (None: the SMBus order).
        cases = [
            ("bb1:0", ["phy.address=1"], [0, 1], 1),
            ("bb1:11", ["phy.address=0"], None, None),
        ]
        for name, knobs, tried, found in cases:
            with self.subTest(name=name, knobs=knobs):
                self.set_board(*knobs)
                start = time.monotonic()
                r = self.run_board("kvlib", name, "probe")
                elapsed = time.monotonic() - start
                self.assertEqual((r.out, r.code), ("PHY address: %d\n" % (found or 0), 0 if found is not None else 66))
                if tried is None:
                    self.assertSmbusProbe([phy for _, phy in r.opened()], elapsed)
                else:
                    self.assertEqual([phy for _, phy in r.opened()], tried)


class Semaphores(PhyCase):
    def test_taken_semaphore_stays_taken_until_released(self):
        r = self.kvlib("PCI", "sem", "2", "take")
        self.assertEqual((r.out.splitlines()[-1], r.code), ("semAcquire 2 = 0", 0))
        self.assertEqual(self.get("sem.2"), [1])   # the process ended holding it
        r, elapsed = self.timed("PCI", "sem", "2", "take")
        self.assertEqual((r.out.splitlines()[-1], r.code), ("semAcquire 2 = 63", 63))
        self.assertGreaterEqual(elapsed, 1.0)
        self.clear_trace()
        r = self.kvlib("PCI", "sem", "2", "release")
        self.assertEqual(r.code, 0)
        self.assertEqual(device_calls(r), [rd(0x3A8, 0), wr(0x3A8, 1)])
        self.assertEqual(self.get("sem.2"), [0])
        self.assertNoViolation(r)

    def test_mdio_release_at_depth_zero_still_gives_semaphore_zero_back(self):
        # (device, fakes, held by another owner, calls)
        cases = [("PCI", None, False, [rd(0x3A0, 1), wr(0x3A0, 1)]),   # the field write's read takes it
                 ("PCI", None, True, [rd(0x3A0, 0), wr(0x3A0, 1)]),
                 ("J3", "j3", True, [])]
        for name, fakes, held, calls in cases:
            with self.subTest(name=name, held=held):
                self.kvsim("init")
                if held:
                    self.kvsim("set", "sem.0.held=forever")
                self.clear_trace()
                r = self.kvlib(name, "mdiosem", "release", fakes=fakes)
                self.assertEqual(r.code, 0)
                self.assertCalls(r, calls)
                self.assertEqual(self.get("sem.0"), [0])
                self.assertEqual(self.kvsim("get", "sem.0.held").out, "forever\n" if fakes else "\n")
                self.assertNoViolation(r)

    def test_mdio_acquire_takes_the_semaphore_once(self):
        r = self.kvlib("PCI", "mdiosem", "take")
        self.assertEqual((r.out.splitlines()[-1], r.code), ("mdioSemAcquire = 0, depth 1", 0))
        self.assertEqual(device_calls(r), [rd(0x3A0, 1)])
        r = self.kvlib("J3", "mdiosem", "take", fakes="j3")
        self.assertEqual((r.out.splitlines()[-1], r.code), ("mdioSemAcquire = 0, depth 0", 0))
        self.assertEqual(self.get("sem.0"), [1])   # still the PCI process's: nothing on J3 touched it

    def test_locked_msm_read_holds_semaphore_one_around_the_window(self):
        self.kvsim("set", "msm.0x0C=0x12345678")
        r = self.kvlib("PCI", "msmr", "0x0C")
        self.assertEqual((r.out.splitlines()[-1], r.code), ("0x12345678", 0))
        touched = [c[1] for c in device_calls(r)]
        self.assertEqual(touched[0], 0x3A4)
        self.assertEqual(touched[-2:], [0x3A4, 0x3A4])
        self.assertTrue(all(0x4400 <= a <= 0x4408 for a in touched[1:-2]))
        self.assertNoViolation(r)

    def test_locked_msm_addresses(self):
        self.kvsim("set", "msm.0x0C=0x12345678", "msm.0x3FC=0x0BADCAFE")
        cases = [
            # (command, output after the open, status, window commands)
            (["msmr", "0x0F"], "0x12345678\n", 0, [0x203]),   # the dword that holds the byte
            (["msmr", "0x3FF"], "0x0BADCAFE\n", 0, [0x2FF]),
            (["msmw", "0x3FE", "5"], "", 0, [0x1FF]),
            # Beyond the window's 8-bit index: refused before semaphore 1, nothing touched.
            (["msmr", "0x400"], "", 61, None),
            (["msmr", "0xFFFFFFFF"], "", 61, None),
            (["msmw", "0x400", "5"], "", 61, None),
        ]
        for args, out, code, commands in cases:
            with self.subTest(args=args):
                self.clear_trace()
                r = self.kvlib("PCI", *args)
                self.assertEqual((r.out, r.code), ("Connected to device '0000-01:00.0'\n" + out, code))
                calls = device_calls(r)
                if commands is None:
                    self.assertEqual(calls, [])
                else:
                    self.assertEqual([v for k, a, v in calls if (k, a) == ("wr", 0x4400)], commands)
                self.assertNoViolation(r)
        self.assertEqual(self.kvsim("get", "msm.0x3FC", "msm.0x400").out, "0x00000005\n0x00000000\n")

    def test_locked_msm_read_without_the_semaphore_leaves_the_window_alone(self):
        self.kvsim("set", "sem.1.held=forever")
        r = self.kvlib("PCI", "msmr", "0x0C")
        self.assertEqual(r.out, "Connected to device '0000-01:00.0'\nCouldn't acquire MSM semaphore\n"
                                "Power cycle setup, or release MSM semaphore: writereg 0x3A4 0x1\n")
        self.assertEqual(r.code, 63)
        self.assertEqual({c[1] for c in device_calls(r)}, {0x3A4})


class FirmwareMailbox(PhyCase):
    WORDS = ["fwmem.0x100=0x33221100", "fwmem.0x104=0x77665544", "fwmem.0x108=0xBBAA9988"]

    def operations(self, result):
        return [line[len("ev mailbox "):] for line in events(result, "ev mailbox ")]

    def address_polls(self, result):
        """The reads of the mailbox address that wait for an operation (after it was first set)."""
        calls = device_calls(result)
        first_set = calls.index(next(c for c in calls if c[:2] == ("wr", 0x208)))
        return [c[2] for c in calls[first_set:] if c[:2] == ("rd", 0x208)]

    def test_read_takes_one_dword_per_execute(self):
        self.kvsim("set", *self.WORDS)
        cases = [
            ("0x102", "8", "00000102  22 33 44 55 66 77 88 99", ["read 00000100 = 33221100",
                                                                 "read 00000104 = 77665544",
                                                                 "read 00000108 = BBAA9988"]),
            ("0x104", "4", "00000104  44 55 66 77", ["read 00000104 = 77665544"]),
            ("0x107", "2", "00000107  77 88", ["read 00000104 = 77665544", "read 00000108 = BBAA9988"]),
        ]
        for address, length, dump, operations in cases:
            with self.subTest(address=address, length=length):
                self.clear_trace()
                r = self.kvlib("PCI", "fwmr", address, length)
                self.assertEqual(r.code, 0)
                self.assertTrue(r.out.splitlines()[-1].startswith(dump + " "), r.out)
                self.assertEqual(self.operations(r), operations)
                # Each wait saw the address one dword on at its first read.
                self.assertEqual(self.address_polls(r), [int(op.split()[1], 16) + 4 for op in operations])
                self.assertNoViolation(r)

    def test_write_merges_the_dwords_at_unaligned_ends(self):
        cases = [
            ("0x101", ["0xA1", "0xA2"], [0x33A2A100, 0x77665544, 0xBBAA9988]),
            ("0x103", ["1", "2", "3", "4", "5", "6"], [0x01221100, 0x05040302, 0xBBAA9906]),
            ("0x104", ["1", "2", "3", "4"], [0x33221100, 0x04030201, 0xBBAA9988]),
            ("0x100", [str(b) for b in range(1, 11)], [0x04030201, 0x08070605, 0xBBAA0A09]),
            ("0x106", [], [0x33221100, 0x77665544, 0xBBAA9988]),
        ]
        for address, data, words in cases:
            with self.subTest(address=address, data=data):
                self.kvsim("set", *self.WORDS)
                self.clear_trace()
                r = self.kvlib("PCI", "fwmw", address, *data)
                self.assertEqual(r.code, 0)
                self.assertEqual(self.get("fwmem.0x100", "fwmem.0x104", "fwmem.0x108"), words)
                self.assertNoViolation(r)
        # Length 0 at an unaligned address reads the dword and writes it back as it was.
        self.assertEqual(self.operations(r), ["read 00000104 = 77665544", "write 00000104 = 77665544"])

    def test_stuck_mailbox_fails_after_eight_polls(self):
        for command in (["fwmr", "0x100", "4"], ["fwmw", "0x100", "1", "2", "3", "4"], ["fwmw", "0x101", "1"]):
            with self.subTest(command=command):
                self.kvsim("set", "mailbox.stuck=1")
                self.clear_trace()
                r = self.kvlib("PCI", *command)
                self.assertEqual(r.out.splitlines()[-1], "Error: HW error while executing mailbox operation")
                self.assertEqual(r.code, 64)
                self.assertEqual(len(self.address_polls(r)), 8)


class PhyMemory(PhyCase):
    def test_version_string_read_is_sixteen_commands_under_one_hold(self):
        for name, fakes in MAC_ROUTE[:1] + PLUGIN_ROUTE[:1]:
            with self.subTest(name=name):
                self.clear_trace()
                r = self.kvlib(name, "pmr", "0x3FFE0240", "64", fakes=fakes)
                self.assertEqual(r.code, 0)
                self.assertIn("|KVC601 PHY FW 3.", r.out)
                writes = phy_accesses(r, "write")
                self.assertEqual(writes.count((0x1E, 0x0200)), 16)
                self.assertEqual(writes.count((0x1E, 0x0202)), 1)
                self.assertEqual(writes.count((0x1E, 0x0203)), 1)
                self.assertEqual(len(events(r, "ev phy mem read")), 16)
                self.assertEqual(len(events(r, "ev sem 0 taken")), 1 if fakes is None else 0)
                self.assertNoViolation(r)

    def test_unaligned_read_takes_the_bytes_of_both_dwords(self):
        self.kvsim("set", "phymem.0x1000=0xAABBCCDD", "phymem.0x1004=0x11223344")
        r = self.kvlib("PCI", "pmr", "0x1003", "2")
        self.assertEqual(r.code, 0)
        self.assertTrue(r.out.splitlines()[-1].startswith("00001003  AA 44 "), r.out)
        self.assertEqual(len(events(r, "ev phy mem read")), 2)

    def test_write_merges_the_dwords_at_unaligned_ends(self):
        words = ["phymem.0x2000=0x33221100", "phymem.0x2004=0x77665544", "phymem.0x2008=0xBBAA9988"]
        cases = [
            ("0x2001", ["0xA1", "0xA2"], [0x33A2A100, 0x77665544, 0xBBAA9988]),
            ("0x2003", ["1", "2", "3", "4", "5", "6"], [0x01221100, 0x05040302, 0xBBAA9906]),
            ("0x2004", ["1", "2", "3", "4", "5"], [0x33221100, 0x04030201, 0xBBAA9905]),
            ("0x2000", ["1", "2", "3", "4"], [0x04030201, 0x77665544, 0xBBAA9988]),
        ]
        for name, fakes in MAC_ROUTE[:1] + PLUGIN_ROUTE[:1]:
            for address, data, expected in cases:
                with self.subTest(name=name, address=address):
                    self.kvsim("set", *words)
                    self.clear_trace()
                    r = self.kvlib(name, "pmw", address, *data, fakes=fakes)
                    self.assertEqual(r.code, 0)
                    self.assertEqual(self.get("phymem.0x2000", "phymem.0x2004", "phymem.0x2008"), expected)
                    self.assertNoViolation(r)


LATCHED = {(3, r) for r in (0xE810, 0xE811, 0xE820, 0xE821, 0xE822, 0xE823, 0xE824, 0xE825, 0xE826, 0xE827,
                            0xE828, 0xE829)}
PAIRS = [(3, 0xE810), (3, 0xE820), (3, 0xE822), (3, 0xE824), (3, 0xE826), (3, 0xE828), (3, 0xE812), (3, 0xE814),
         (3, 0xE816), (3, 0xC820), (3, 0xC822), (3, 0xC860), (3, 0xC862), (3, 0xE860), (3, 0xE862),
         (0x1D, 0xD313), (0x1D, 0xD315), (0x1D, 0xD292), (0x1D, 0xD294)]


class Counters(PhyCase):
    def test_report_of_the_factory_counters(self):
        r = self.kvlib("PCI", "phyctr")
        self.assertEqual(r.code, 0)
        self.assertGolden(r.out, "phy_counters.txt")
        self.assertNoViolation(r)

    def test_pairs_are_read_in_half_order_and_the_latch_holds_the_error_counters(self):
        for name, fakes in MAC_ROUTE[:1] + PLUGIN_ROUTE[:1]:
            for high_first in (1, 0):
                with self.subTest(name=name, high_first=high_first):
                    self.kvsim("init")
                    self.kvsim("set", "mmd1E.0xC441=%d" % (high_first << 13 | 0x41))
                    self.clear_trace()
                    r = self.kvlib(name, "phyctr", fakes=fakes)
                    self.assertEqual(r.code, 0)
                    # The same counts in either order: a pair read the wrong way shows in its value.
                    with open(os.path.join(GOLDEN, "phy_counters.txt"), encoding="utf-8") as f:
                        self.assertEqual(r.out.splitlines()[-33:], f.read().splitlines()[-33:])
                    reads = phy_accesses(r, "read")
                    pair_reads = [(m, g) for m, g in reads if any(m == pm and g in (pr, pr + 1) for pm, pr in PAIRS)]
                    expected = []
                    for mmd, low in PAIRS:
                        expected += [(mmd, low + 1), (mmd, low)] if high_first else [(mmd, low), (mmd, low + 1)]
                    self.assertEqual(pair_reads, expected)
                    latch = [(i, v) for i, (m, g, v) in enumerate(self.writes_with_values(r)) if (m, g) == (3, 0xE401)]
                    self.assertEqual([v for _, v in latch], [0x0A40, 0x0A00])
                    self.assertEqual(events(r, "ev phy counter latch"), ["ev phy counter latch on",
                                                                        "ev phy counter latch off"])
                    self.assertNoViolation(r)

    def writes_with_values(self, result):
        found = []
        for line in result.trace:
            w = line.split()
            if line.startswith("ev mdio write "):
                mmd, reg = w[3].split(".")
                found.append((int(mmd, 16), int(reg, 16), int(w[6], 16)))
            elif line.startswith("call HW_Write "):
                found.append((int(w[4]), int(w[5]), int(w[6], 16)))
        return found

    def test_latched_pairs_are_read_while_the_latch_is_set(self):
        r = self.kvlib("PCI", "phyctr")
        order = []
        for line in r.trace:
            if line in ("ev phy counter latch on", "ev phy counter latch off"):
                order.append(line.split()[-1])
            elif line.startswith("ev mdio read 03."):
                reg = int(line.split()[3].split(".")[1], 16)
                order.append("held" if (3, reg) in LATCHED else "free")
        self.assertEqual(order[order.index("on") - 1:order.index("off") + 2],
                         ["free", "on"] + ["held"] * 12 + ["free", "off", "free"])

    def test_failed_counter_read_after_the_latch_was_set_clears_the_latch(self):
        # The first read of the LDPC error pair stays busy past the wait's budget, once.
        for high_first, first in ((1, "3.E821"), (0, "3.E820")):
            with self.subTest(high_first=high_first):
                self.kvsim("init")
                self.kvsim("set", "mdio.busy=10000@" + first, "mmd1E.0xC441=%d" % (high_first << 13))
                self.clear_trace()
                r = self.kvlib("PCI", "phyctr")
                self.assertEqual(r.code, 66)
                self.assertEqual(events(r, "ev phy counter latch"), ["ev phy counter latch on",
                                                                    "ev phy counter latch off"])
                self.assertEqual(self.get("mmd03.0xE401", "sem.0", "reg.0x280"), [0x0A00, 0, FACTORY_MDIO_CONTROL])

    def test_tge_counters_come_from_the_firmware_request(self):
        self.kvsim("set", "tge.3=1", "tge.4=0", "tge.5=2")
        r = self.kvlib("PCI", "phyctr")
        self.assertEqual(r.code, 0)
        self.assertEqual(events(r, "ev phy mem write 3FFE0000"), ["ev phy mem write 3FFE0000 = 00000006"])
        rx = [line for line in r.out.splitlines() if line.lstrip().startswith("Transwitch GE RX Packets")]
        self.assertEqual(rx[0].split()[-2:], ["0x1", "1"])   # 2 * 2^32 + 1: the low 32 bits

    def test_tge_request_refused_or_unanswered(self):
        for knob, least in (("error", 0.0), ("never", 2.0)):
            with self.subTest(knob=knob):
                self.kvsim("set", "phy.tge=" + knob)
                r, elapsed = self.timed("PCI", "phyctr")
                self.assertEqual((r.out, r.code), ("Connected to device '0000-01:00.0'\n", 64))
                self.assertGreaterEqual(elapsed, least)
                self.assertEqual(self.get("sem.0", "mmd03.0xE401"), [0, 0x0A00])
                self.assertNoViolation(r)


class FirmwareInformation(PhyCase):
    def test_mini_sif_report(self):
        r = self.kvlib("PCI", "minisif")
        self.assertEqual(r.code, 0)
        self.assertGolden(r.out, "phy_minisif.txt")
        self.assertEqual(phy_accesses(r, "read"), [(0x1E, 0xC2E9), (0x1E, 0xC2EA), (0x1E, 0xC2EB), (0x1E, 0xC2EC)])

    def test_information_of_the_factory_phy(self):
        r = self.kvlib("PCI", "phyinfo")
        self.assertEqual(r.code, 0)
        self.assertGolden(r.out, "phy_info.txt")
        info = {(0x1E, 0x0020), (0x1E, 0xC885), (0x1E, 0xC886), (0x1E, 0x039C), (0x1E, 0x039D), (0x1E, 0x039E),
                (0x1E, 0xC820)}
        self.assertEqual([a for a in phy_accesses(r, "read") if a in info],
                         [(0x1E, 0x0020), (0x1E, 0xC885), (0x1E, 0xC885), (0x1E, 0xC886), (0x1E, 0x039C),
                          (0x1E, 0x039D), (0x1E, 0x039E), (0x1E, 0xC820)])
        self.assertEqual(events(r, "ev phy indirect"), ["ev phy indirect read 0A.0006 = 0307",
                                                        "ev phy indirect read 0A.0007 = 0012"])
        self.assertNoViolation(r)

    def test_heartbeat_and_temperature_conversions(self):
        cases = [
            (["mmd1E.0xC885=0x0400", "mmd1E.0xC886=0"], "heartbeat: 0 64000"),
            (["mmd1E.0xC885=0xFC00", "mmd1E.0xC886=0xFFFF"], "heartbeat: 0 4095999"),
            (["mmd1E.0xC820=0xFF00"], "temperature: 0 -1.00"),
            (["mmd1E.0xC820=0x1980"], "temperature: 0 25.50"),
            (["mmd1E.0xC820=0x8000"], "temperature: 0 -128.00"),
        ]
        for knobs, line in cases:
            with self.subTest(knobs=knobs):
                self.kvsim("init")
                self.kvsim("set", *knobs)
                r = self.kvlib("J3", "phyinfo", fakes="j3")
                self.assertIn(line, r.out.splitlines())

    def test_a_failed_read_stops_only_its_reader(self):
        # The heartbeat's second register fails once; the other readers go on.
        self.kvsim("set", "mdio.busy=10000@1E.C886", "phy.indirect=fail")
        r = self.kvlib("PCI", "phyinfo")
        lines = r.out.splitlines()
        for line in ("version hw: 0 0x030609", "version sw: 64 0x000000", "heartbeat: 66 0",
                     "uptime: 0 4314062352", "temperature: 0 45.50"):
            self.assertIn(line, lines)
