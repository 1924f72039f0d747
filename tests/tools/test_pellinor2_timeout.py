"""pellinor2 when the boot ROM takes a command and never finishes it: the 5 s command wait runs out, the
boot ROM (still busy) takes no ramp down, and the host ramps the power down itself; signals sent
meanwhile wait until the power is down."""
import signal
import time

from efuse_tools import CONNECTED, HeldRun
from test_pellinor2 import BLANK_MAC, HOST_DOWN, HOST_OFF, RAMP_UP, RAMPED_UP, RblCase

TIMED_OUT = ("Error: Failed to execute RBL command\n"
             "Error: Can't execute RBL maintenance command, RBL is busy\n")
BUDGET = 5.0   # seconds the tool waits for one command


class CommandTimeout(RblCase):
    def test_ramp_up_never_finishes(self):
        """The host's ramp down from where the power already was: off, at level 0."""
        self.kvsim("set", "boot.maintenance=busy@4")
        before = self.fuses()
        start = time.monotonic()
        r, out = self.pellinor2("-m", "02:1D:6A:4B:37:90", code=76)
        self.assertGreaterEqual(time.monotonic() - start, BUDGET)
        self.assertEqual(out, TIMED_OUT)
        self.assertEqual(self.fuses(), before)
        self.assertEqual(self.power(r), ["vddq level 0 enable 1 power-down 1"] * 3)
        self.assertEqual(self.power_register(), HOST_OFF)

    def test_command_never_finishes(self):
        self.kvsim("set", "boot.maintenance=busy@2", *BLANK_MAC)
        before = self.fuses()
        start = time.monotonic()
        r, out = self.pellinor2("-m", "1:2:3:4:5:6", code=76)
        self.assertGreaterEqual(time.monotonic() - start, BUDGET)
        self.assertEqual(out, TIMED_OUT)
        self.assertEqual(self.fuses(), before)
        self.assertEqual(self.power(r), RAMP_UP + HOST_DOWN)
        self.assertEqual(self.power_register(), HOST_OFF)


class Signals(RblCase):
    def test_signal_while_a_command_hangs_waits_for_the_hosts_ramp_down(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig):
                self.kvsim("init")
                self.kvsim("set", "boot.maintenance=busy@2", *BLANK_MAC)
                run = HeldRun(self, "pellinor2", "-m", "1:2:3:4:5:6")
                run.read_until(RAMPED_UP)
                run.proc.send_signal(sig)
                code, out, err = run.finish()
                self.assertEqual(code, -sig, out + err)
                self.assertTrue(out.endswith(CONNECTED + TIMED_OUT), out)
                power = [line[len("ev efuse "):] for line in run.lines if line.startswith("ev efuse vddq")]
                self.assertEqual(power, RAMP_UP + HOST_DOWN)
                self.assertEqual(run.lines[-1], "call HW_Close")
                self.assertNoViolation(run)
                self.assertEqual(self.power_register(), HOST_OFF)
