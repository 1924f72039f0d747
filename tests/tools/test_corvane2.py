"""corvane2 as a user runs it against the controller model: the PHY writes of every speed, test mode
and tone before the hold and the restore after it, the ways a hold ends (Enter, the end of input,
Ctrl-C, SIGTERM; under tmux as at a terminal), the checks of the command line and a PHY that does
not answer. The model names each test-mode write in an event ("ev phy test mode ...")."""
import os
import shutil
import signal
import subprocess
import time
import unittest

from kvtest import BIN, Result, ToolCase, await_ended, identify

CONNECTED = "Connected to device '0000-01:00.0'\n"
QUIT = "Quitting test. Restoring original state...\n"
FACTORY_RATE = 0x0C21   # 1.C412 on the factory PHY
SPEEDS = {"100M": ("1D.C501", None), "1G": ("1D.C501", None), "2.5G": ("01.0084", 0x8000),
          "5G": ("01.0084", 0x4000), "10G": ("01.0084", None)}


def mode_event(register, value):
    if value == 0:
        return "ev phy test mode %s off" % register
    if register == "01.0084":
        return "ev phy test mode 01.0084 = 0x%04X (mode %u, tone frequency %u)" % (value, value >> 13, (value >> 10) & 7)
    return "ev phy test mode %s = 0x%04X" % (register, value)


def expected_events(speed, mode, tone):
    register, rate = SPEEDS[speed]
    if speed == "100M":
        value = mode
    elif mode == 4 and tone:
        value = 0x8000 | [0, 1, 2, 4, 5, 6][tone] << 10
    else:
        value = mode << 13
    events = []
    if rate:
        events += ["ev mdio read 01.C412 @0 = %04X" % FACTORY_RATE, "ev phy test rate 01.C412 = 0x%04X" % rate]
    events.append(mode_event(register, value))
    if rate:
        events.append("ev phy test rate 01.C412 = 0x%04X" % FACTORY_RATE)
    events.append(mode_event(register, 0))
    return events


class CorvaneCase(ToolCase):
    def setUp(self):
        super().setUp()
        self.kvsim("init")

    def corvane2(self, *args, **kw):
        return self.run_tool("corvane2", *args, **kw)

    @staticmethod
    def phy_events(result):
        return [line for line in result.trace
                if line.startswith("ev phy test") or line.startswith("ev mdio read 01.C412")]


class TestModes(CorvaneCase):
    def test_every_speed_mode_and_tone(self):
        cases = [(speed, mode, 0) for speed, modes in (("100M", 3), ("1G", 4), ("2.5G", 7), ("5G", 7), ("10G", 7))
                 for mode in range(1, modes + 1)]
        cases += [(speed, 4, tone) for speed in ("2.5G", "5G", "10G") for tone in range(1, 6)]
        for speed, mode, tone in cases:
            with self.subTest(speed=speed, mode=mode, tone=tone):
                args = ["-d", "PCI", "-s", speed, "--test-mode", str(mode)]
                if tone:
                    args += ["--linearity-tone", str(tone)]
                r, out = self.corvane2(*args, stdin="\n")
                self.assertEqual(out, CONNECTED + "Test Mode %d started at speed %s. Press Enter to stop\n%s"
                                 % (mode, speed, QUIT))
                self.assertEqual(self.phy_events(r), expected_events(speed, mode, tone))

    def test_linearity_tone_field_and_the_100m_register(self):
        r, _ = self.corvane2("-d", "PCI", "-s", "10G", "--test-mode", "4", "--linearity-tone", "3", stdin="\n")
        self.assertEqual(self.phy_events(r), ["ev phy test mode 01.0084 = 0x9000 (mode 4, tone frequency 4)",
                                               "ev phy test mode 01.0084 off"])
        r, _ = self.corvane2("-d", "PCI", "--speed", "100M", "--test-mode", "2", stdin="\n")
        self.assertEqual(self.phy_events(r), ["ev phy test mode 1D.C501 = 0x0002", "ev phy test mode 1D.C501 off"])

    def test_end_of_input_ends_the_hold(self):
        r, out = self.corvane2("-d", "PCI", "-s", "5G", "--test-mode", "6", stdin="")
        self.assertTrue(out.endswith(QUIT), out)
        self.assertEqual(self.phy_events(r), expected_events("5G", 6, 0))
        self.assertEqual(self.kvsim("get", "mmd01.0xC412", "mmd01.0x84").out, "0x00000C21\n0x00000000\n")

    def test_phy_id_given_skips_the_probe(self):
        self.kvsim("set", "phy.address=5")
        r, _ = self.corvane2("-d", "PCI", "--phy_id", "5", "-s", "10G", "--test-mode", "1", stdin="\n")
        frames = [line for line in r.trace if line.startswith("ev mdio ")]
        self.assertEqual(frames, ["ev mdio address 01.0084 @5", "ev mdio write 01.0084 @5 = 2000"] * 1 +
                         ["ev mdio address 01.0084 @5", "ev mdio write 01.0084 @5 = 0000"])

    def test_phy_not_found(self):
        self.kvsim("set", "phy.absent=1")
        r, out = self.corvane2("-d", "PCI", "-s", "10G", "--test-mode", "1", code=66, stdin="\n")
        self.assertEqual(out, CONNECTED + "Error: Failed to detect PHY ID (PHY doesn't respond or under "
                                          "reset/startup)\n")
        self.assertEqual(self.phy_events(r), [])

    def test_failed_write_leaves_what_was_written(self):
        self.kvsim("set", "mdio.stuck=write@1.0084")
        r, out = self.corvane2("-d", "PCI", "-s", "2.5G", "--test-mode", "1", code=66, stdin="\n")
        self.assertTrue(out.endswith("Error attempting to write to phy registers!\n"), out)
        self.assertNotIn("started", out)
        self.assertEqual(self.phy_events(r)[:2], ["ev mdio read 01.C412 @0 = 0C21",
                                                    "ev phy test rate 01.C412 = 0x8000"])
        self.assertEqual(self.kvsim("get", "mmd01.0xC412").out, "0x00008000\n")


class CommandLine(CorvaneCase):
    def test_help(self):
        for args in ([], ["-h"], ["--help"], ["-d", "PCI", "-h", "bogus"]):
            with self.subTest(args=args):
                r, out = self.corvane2(*args, opened=False)
                self.assertUsage(out, "corvane2/usage.txt")
                self.assertEqual(r.trace, [])

    def test_refused_command_lines(self):
        program = os.path.join(BIN, "corvane2")
        base = ["-d", "PCI", "-s", "10G"]
        cases = [
            # the checks after the last option, in their order
            (["-s", "10G", "--test-mode", "1"], 1, "Error: Device name is not specified\n"),
            (["-d", "PCI", "-s", "10G"], 1, "Error: Test mode is not specified\n"),
            (base + ["--test-mode", "0"], 1, "Error: Test mode is not specified\n"),
            (["-d", "PCI", "--test-mode", "1"], 1, "Error: Speed is not specified\n"),
            (["-d", "PCI", "-s", "100M", "--test-mode", "4"], 1,
             "Error: This test mode is not supported for 100M rate. Check '-h' option for details.\n"),
            (["-d", "PCI", "-s", "1G", "--test-mode", "5"], 1,
             "Error: This test mode is not supported for 1G rate. Check '-h' option for details.\n"),
            (["-d", "PCI", "-s", "1G", "--test-mode", "4", "--linearity-tone", "1"], 1,
             "Error: Linearity Tone option is available for Test Mode 4 only for 2.5G, 5G or 10G rate.\n"),
            (base + ["--test-mode", "2", "--linearity-tone", "1"], 1,
             "Error: Linearity Tone option is available for Test Mode 4 only.\n"),
            (["-d", "PCI", "-s", "100M", "--test-mode", "1", "--linearity-tone", "1"], 1,
             "Error: Linearity Tone option is available for Test Mode 4 only.\n"),
            # values, refused as they are read
            (base + ["--test-mode", "8"], 1, "Error: Wrong test mode - 8\n"),
            (base + ["--test-mode", "4", "--linearity-tone", "6"], 1, "Error: Wrong linearity tone - 6\n"),
            (base + ["--test-mode", "-1"], 61, "Error: Failed to parse test mode - '-1'\n"),
            (base + ["--test-mode", " -1"], 61, "Error: Failed to parse test mode - ' -1'\n"),
            (base + ["--test-mode", "1x"], 61, "Error: Failed to parse test mode - '1x'\n"),
            (base + ["--test-mode", ""], 61, "Error: Failed to parse test mode - ''\n"),
            (base + ["--test-mode", "0x100000004"], 61, "Error: Failed to parse test mode - '0x100000004'\n"),
            (base + ["--test-mode", "4", "--linearity-tone", "t"], 61,
             "Error: Failed to parse linearity tone - 't'\n"),
            (base + ["--phy_id", "-1", "--test-mode", "1"], 61, "Error: Failed to parse PHY ID - '-1'\n"),
            (["-s", "10g"], 1, "Error: Wrong speed value '10g'\n"),
            (["-d", "PCI", "--speed", "2.5"], 1, "Error: Wrong speed value '2.5'\n"),
            (base + ["extra", "--test-mode", "1"], 1, "%s: unrecognized argument 'extra'\n" % program),
            (["-t", "PCI"], 1, ""),
            (["-phy_id", "1"], 1, ""),
            (["--test-mode"], 1, ""),
        ]
        for args, code, text in cases:
            with self.subTest(args=args):
                r, out = self.corvane2(*args, code=code, opened=False)
                self.assertEqual(out, text)
                self.assertEqual(r.trace, [])


class Hold(CorvaneCase):
    """The hold as a running process meets it: signals, and a real terminal under tmux."""

    def start(self, *args):
        proc = self.spawn([os.path.join(BIN, "corvane2"), *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, env=self.env())
        banner_and_connect = [proc.stdout.readline() for _ in range(3)]
        started = proc.stdout.readline()
        self.assertEqual(started, "Test Mode 1 started at speed 2.5G. Press Enter to stop\n", banner_and_connect)
        return proc

    def test_sigterm_and_sigint_restore(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig):
                self.clear_trace()
                with self.start("-d", "PCI", "-s", "2.5G", "--test-mode", "1") as proc:   # ended with its row
                    proc.send_signal(sig)
                    out, err = proc.communicate(timeout=60)
                self.assertEqual((proc.returncode, out), (0, QUIT), err)
                self.assertEqual(self.phy_events(self.result()), expected_events("2.5G", 1, 0))

    def result(self):
        return Result(subprocess.CompletedProcess([], 0, "", ""), self.trace_path)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, *args], capture_output=True, text=True, timeout=30)

    def end_server(self):
        """Ends the tmux server, and so the command in its pane, and waits until every server the case
        started and every process of their panes have ended (the server that runs now asked, in case a
        row failed before it noted it)."""
        for line in self.tmux("list-panes", "-a", "-F", "#{pid} #{pane_pid}").stdout.splitlines():
            server, pane = line.split()
            self.servers.append(identify(int(server)))
            self.panes.append(int(pane))
        self.tmux("kill-server")
        await_ended(self.servers, self.panes, 30, "a tmux server or its pane", "kill-server")

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "hold").stdout

    def wait_for(self, text):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if text in self.screen():
                return
            time.sleep(0.05)
        self.fail("%r never showed on the terminal:\n%s" % (text, self.screen()))

    @unittest.skipIf(shutil.which("tmux") is None, "tmux is not installed")
    def test_terminal(self):
        # The socket lies in the case's folder, which goes after this cleanup.
        self.socket = os.path.join(self.dir, "tmux")
        self.servers = []   # each server the case started, as (pid, start time)
        self.panes = []     # the session of each pane's command (its leader's pid)
        self.addCleanup(self.end_server)
        for key in ("Enter", "C-c"):
            with self.subTest(key=key):
                self.clear_trace()
                status = os.path.join(self.dir, "status")
                env = " ".join("%s=%s" % (k, v) for k, v in self.env().items()
                               if k.startswith(("KVSIM_", "ASAN_", "UBSAN_", "LSAN_")))
                # the status appears whole (written aside, then renamed), so a reader never sees it half made
                command = "env %s %s -d PCI -s 2.5G --test-mode 1; echo $? > %s.part; mv %s.part %s; sleep 30" % (
                    env, os.path.join(BIN, "corvane2"), status, status, status)
                self.tmux("kill-session", "-t", "hold")
                self.tmux("new-session", "-d", "-s", "hold", "-x", "120", "-y", "20", command)
                server, pane = self.tmux("display-message", "-p", "-t", "hold", "#{pid} #{pane_pid}").stdout.split()
                self.servers.append(identify(int(server)))
                self.panes.append(int(pane))
                self.wait_for("Press Enter to stop")
                self.tmux("send-keys", "-t", "hold", key)
                self.wait_for("Quitting test. Restoring original state...")
                deadline = time.monotonic() + 30
                while not os.path.exists(status) and time.monotonic() < deadline:
                    time.sleep(0.05)
                with open(status) as f:
                    self.assertEqual(f.read(), "0\n")
                os.remove(status)
                self.tmux("kill-session", "-t", "hold")
                self.assertEqual(self.phy_events(self.result()), expected_events("2.5G", 1, 0))


if __name__ == "__main__":
    unittest.main()
