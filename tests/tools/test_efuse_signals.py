"""pellinor2 and harpent2 stopped by a signal while the programming power is up, on every family: a J3
adapter whose board has a colour LED (its plug-in runs the LED animation thread), a Beaglebone board
(the session's keep-alive thread), and the PCI, TCP and DIAG families. Whichever thread the signal
reaches, it waits until the power is down and the device closed, then ends the tool. Each signal is
sent at an exact line of the model's trace (the tool's own, or the board's on a Beaglebone board)."""
import os
import re
import signal
import subprocess

from efuse_tools import TERMINAL_JOB, HeldRun, fuse_dwords
from kvtest import USB_STANDIN, BoardCase, Result
from test_diag import REVEVO
from test_harpent2 import POWER_DOWN, POWER_OFF, HarpentCase, efuse_events, mem_file
from test_pellinor2 import (BLANK_MAC, DONE, HOST_DOWN, POWER_CYCLE, RAMP_DOWN, RAMP_UP, RAMPED_UP, ROM_OFF,
                            TERMINAL_STOPS, ModelDevice, RblAnyDevice, RblCase, words)
from test_pellinor2_timeout import TIMED_OUT

SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGUSR1)
BANNER_END = "\n\n"
# harpent2's burn of bit 5 of dword 40 (0x0528), which the knob below keeps waiting its whole time-out.
BURN_HANGS = "efuse.burn.busy=forever@0x0528"
BURN_REQUESTED = "wr 00003340 00000528"
BURN_FAILED = "Burning eFuse...\nError: Failed to burn eFuse (hardware error)\n"
# The stand-in libusb's line for the event thread that a process's first context starts, and its mask.
EVENT_THREAD_STARTED = "ev ftdi libusb event thread started, blocking "
# What a Beaglebone session's keep-alive thread prints for each ping its board answers busy.
KEEP_ALIVE_BUSY = "keepAlive Board in busy. Retrying...-16\n"


def vddq_events(lines):
    return [line[len("ev efuse "):] for line in lines if line.startswith("ev efuse vddq")]


class J3Pellinor2(RblCase):
    def j3(self):
        """The adapter of RblAnyDevice's rows: its open prints no line."""
        return ModelDevice(self, self.assertJ3Closed, ("-d", "FT01:I2C"), USB_STANDIN, connected="")

    def test_signal_after_the_ramp_up_waits_for_the_ramp_down(self):
        for sig in SIGNALS:
            with self.subTest(signal=sig):
                self.kvsim("init")
                self.kvsim("set", *BLANK_MAC)
                run = HeldRun(self, "pellinor2", "-d", "FT01:I2C", "-n", "A", "-m", "0:0:0:0:0:2", env=USB_STANDIN)
                run.read_until(RAMPED_UP)
                run.proc.send_signal(sig)
                code, out, err = run.finish()
                self.assertEqual(code, -sig, out + err)
                self.assertTrue(out.endswith(BANNER_END + DONE + POWER_CYCLE), out)
                self.assertEqual(vddq_events(run.lines), RAMP_UP + RAMP_DOWN)
                self.assertJ3Closed(run)
                self.assertNoViolation(run)
                self.assertEqual(self.power_register(), ROM_OFF)
                self.assertEqual(self.fuses()[58], ord("A"))

    def test_signal_while_a_command_hangs_waits_for_the_hosts_ramp_down(self):
        self.kvsim("set", "boot.maintenance=busy@2", *BLANK_MAC)
        run = HeldRun(self, "pellinor2", "-d", "FT01:I2C", "-m", "02:1D:6A:4B:37:90", env=USB_STANDIN)
        run.read_until(RAMPED_UP)
        run.proc.send_signal(signal.SIGINT)
        code, out, err = run.finish()
        self.assertEqual(code, -signal.SIGINT, out + err)
        self.assertTrue(out.endswith(BANNER_END + TIMED_OUT), out)
        self.assertEqual(vddq_events(run.lines), RAMP_UP + HOST_DOWN)
        self.assertJ3Closed(run)
        self.assertEqual(self.power_register(), "0x01000001\n")


    def test_signal_before_the_ramp_up_with_the_power_found_on_or_off(self):
        """The run after a kill, interrupted before its own ramp up (test_pellinor2.EARLY)."""
        self.interrupt_before_the_ramp_up(self.j3())

    def test_untaken_signal_before_the_ramp_up_stops_nothing(self):
        """The run after a kill with a signal it never takes, or a stop (test_pellinor2.UNTAKEN): it
        goes on."""
        self.untaken_before_the_ramp_up(self.j3())

    def test_stop_after_the_ramp_up_waits_for_the_ramp_down(self):
        """Ctrl-Z, taken by the LED thread and noted there (efuse_tools.STOPS)."""
        self.stop_during_the_burn(self.j3())

    def test_terminal_stops_sent_after_the_ramp_up_wait_for_the_ramp_down(self):
        """The LED animation thread and the libusb event thread run during the burn."""
        self.terminal_stops_sent_during_the_burn(self.j3())

    def test_led_thread_blocks_the_terminals_stops(self):
        """The LED animation thread, whose "Problem setting led..." would otherwise stop a background
        run at a terminal under stty tostop, and libusb's event thread. Each event thread the run
        started (the device list's, then the open channel's) blocked them from its start, as the
        stand-in's trace says."""
        run = self.plug_in_threads_block_the_terminals_stops(self.j3())
        started = [line for line in run.lines if line.startswith(EVENT_THREAD_STARTED)]
        self.assertEqual(started, [EVENT_THREAD_STARTED + "%016x" % TERMINAL_STOPS] * 2)


class J3Harpent2(HarpentCase):
    def test_signal_during_a_burn_waits_for_the_power_to_go_off(self):
        for sig in SIGNALS:
            with self.subTest(signal=sig):
                self.kvsim("init")
                self.kvsim("set", BURN_HANGS)
                path = self.mem("a.mem", 40, 0x21)
                run = HeldRun(self, "harpent2", "-d", "FT01:I2C", path, env=USB_STANDIN)
                run.read_until(BURN_REQUESTED)
                run.proc.send_signal(sig)
                code, out, err = run.finish()
                self.assertEqual(code, -sig, out + err)
                self.assertTrue(out.endswith(BURN_FAILED), out)
                self.assertEqual(efuse_events(run)[-len(POWER_DOWN):], POWER_DOWN)
                self.assertJ3Closed(run)
                self.assertEqual(self.power(), POWER_OFF)
                self.assertEqual(self.fuses()[40], 0x1)


    def test_stop_during_a_burn_waits_for_the_power_to_go_off(self):
        """Ctrl-Z, taken by the LED thread and noted there (efuse_tools.STOPS)."""
        self.stop_during_the_burn("-d", "FT01:I2C", env=USB_STANDIN, assertClosed=self.assertJ3Closed)


class Families(RblCase):
    """One signal during the burn on each family of a plug-in that starts no thread (the PCI and TCP
    stand-ins, brisklinkPCI over the stand-in revevo driver): the same wait for the power to go off."""

    def families(self):
        tree = os.path.join(self.dir, "tree")
        made = subprocess.run([REVEVO, "tree", tree, "1"], capture_output=True, text=True)
        self.assertEqual((made.returncode, made.stderr), (0, ""))
        # (family, device, what the run needs, the trace's last line: the close, where the plug-in
        # traces its calls)
        return [("PCI", "PCI", {}, "call HW_Close"), ("TCP", "TCP", {}, "call CloseTargetServer 1"),
                ("DIAG", "DIAG", {"fakes": "diag-model", "runner": (REVEVO, "run", tree)}, None)]

    def assertClosedLast(self, run, last):
        if last:
            self.assertEqual(run.lines[-1], last)

    def test_pellinor2(self):
        for family, device, how, last in self.families():
            with self.subTest(family=family):
                self.kvsim("init")
                self.kvsim("set", *BLANK_MAC)
                run = HeldRun(self, "pellinor2", "-d", device, "-n", "A", "-m", "0:0:0:0:0:2", **how)
                run.read_until(RAMPED_UP)
                run.proc.send_signal(signal.SIGTERM)
                code, out, err = run.finish()
                self.assertEqual(code, -signal.SIGTERM, out + err)
                self.assertTrue(out.endswith(DONE + POWER_CYCLE), out)
                self.assertEqual(vddq_events(run.lines), RAMP_UP + RAMP_DOWN)
                self.assertClosedLast(run, last)
                self.assertEqual(self.power_register(), ROM_OFF)

    def test_harpent2(self):
        for family, device, how, last in self.families():
            with self.subTest(family=family):
                self.kvsim("init")
                self.kvsim("set", BURN_HANGS)
                path = self.write("a.mem", mem_file(40, [0x21]))
                run = HeldRun(self, "harpent2", "-d", device, path, **how)
                run.read_until(BURN_REQUESTED)
                run.proc.send_signal(signal.SIGTERM)
                code, out, err = run.finish()
                self.assertEqual(code, -signal.SIGTERM, out + err)
                self.assertTrue(out.endswith(BURN_FAILED), out)
                self.assertEqual(efuse_events(run)[-len(POWER_DOWN):], POWER_DOWN)
                self.assertClosedLast(run, last)
                self.assertEqual(self.kvsim("get", "reg.0x3360").out, POWER_OFF)


class BoardDevice:
    """The device of RblAnyDevice's rows on a BoardSignals board. The board holds its chip's state file
    while it runs: the chip is set and read with the board stopped, and the board started again for the
    run and at the case's end."""

    connected = ""   # the open prints no line

    def __init__(self, case):
        self.case = case
        self.running = True
        case.addCleanup(self.run_board)

    def run_board(self):
        if not self.running:
            self.case.run_ctl("start")
            self.running = True

    def kvsim(self, *args):
        if self.running:
            self.case.run_ctl("stop")
            self.running = False
        return self.case.board_kvsim(*args)

    def set(self, *knobs):
        self.running = False
        self.case.set_board_stopped(*knobs)

    def fuses(self):
        return fuse_dwords(self.kvsim("dump-fuses"))

    def power_register(self):
        return self.kvsim("get", "reg.0x3360")

    def start(self, *args, **how):
        self.run_board()
        return self.case.start_held("pellinor2", *args, **how)

    def assertClosed(self, run):
        self.case.assertRunClosed(run)


class BoardSignals(BoardCase, RblAnyDevice):
    """On port 0 of a Beaglebone board, whose session keep-alive thread runs from the open on: the
    board's trace is held while the test looks for the line."""

    DEVICE = "BB1:0"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.hold_board_trace()

    def held(self, program, *args, knobs=()):
        self.set_board(*knobs)
        return self.start_held(program, *args)

    def start_held(self, program, *args, env=None, **how):
        """The program on the running board, its trace held from its start (env: the whole environment,
        board_env by default; how: HeldRun's ignored, blocked or runner)."""
        self.drain_held_trace()
        return HeldRun(self, program, "-d", self.DEVICE, *args, board_fifo=self.held_trace,
                       env_whole=env or self.board_env(), **how)

    def assertRunClosed(self, run):
        """Every session the held run opened on the board was closed (the board's request log)."""
        self.assertSessionsClosed(Result(subprocess.CompletedProcess(run.proc.args, run.proc.returncode, "", ""),
                                         None, self.board_log))

    def stopped(self, run, sig):
        """The run's output once the signal ended it; the board's sessions were closed before."""
        code, out, err = run.finish()
        self.assertEqual(code, -sig, out + err)
        self.assertNoViolation(run)
        self.assertRunClosed(run)
        return out

    def test_pellinor2_signal_before_the_ramp_up_with_the_power_found_on_or_off(self):
        """The run after a kill, interrupted before its own ramp up (test_pellinor2.EARLY): a signal can
        land in the keep-alive thread, which runs before the hold begins."""
        self.interrupt_before_the_ramp_up(BoardDevice(self))

    def test_pellinor2_untaken_signal_before_the_ramp_up_stops_nothing(self):
        """The run after a kill with a signal it never takes, or a stop (test_pellinor2.UNTAKEN): it
        goes on. A blocked one is blocked in the keep-alive thread too, which takes the mask of the
        thread that opened the session."""
        self.untaken_before_the_ramp_up(BoardDevice(self))

    def test_pellinor2_signal_after_the_ramp_up_waits_for_the_ramp_down(self):
        for sig in SIGNALS:
            with self.subTest(signal=sig):
                run = self.held("pellinor2", "-n", "A", "-m", "0:0:0:0:0:2", knobs=BLANK_MAC)
                run.read_until(RAMPED_UP)
                run.proc.send_signal(sig)
                out = self.stopped(run, sig)
                self.assertTrue(out.endswith(BANNER_END + DONE + POWER_CYCLE), out)
                self.assertEqual(vddq_events(run.lines), RAMP_UP + RAMP_DOWN)

    def test_pellinor2_stop_after_the_ramp_up_waits_for_the_ramp_down(self):
        """Ctrl-Z, which the keep-alive thread may take and note (efuse_tools.STOPS)."""
        self.stop_during_the_burn(BoardDevice(self))

    def test_pellinor2_terminal_stops_sent_after_the_ramp_up_wait_for_the_ramp_down(self):
        """The session's keep-alive thread runs during the burn."""
        self.terminal_stops_sent_during_the_burn(BoardDevice(self))

    def test_pellinor2_keep_alive_thread_blocks_the_terminals_stops(self):
        """The session's keep-alive thread, as the LED thread of J3Pellinor2."""
        self.plug_in_threads_block_the_terminals_stops(BoardDevice(self))

    def test_pellinor2_background_run_prints_the_keep_alives_lines_during_the_burn(self):
        """`pellinor2 ROWS... >out &` at a terminal that stops background output (stty tostop), its board
        answering the keep-alive's next two pings busy once the power is up: the keep-alive thread's
        lines reach the terminal while the power is still up, and no line stops the run: it ends 0, the
        fuses burned and the power off. Twelve fuse-row commands make a burn far longer than the trace
        the held pipe lets the board run ahead of the test; with each MDIO reply 60 ms late (slow) from
        the ramp up until the line came, what is left of it outlasts the keep-alive's 2 s between
        pings."""
        device = BoardDevice(self)
        device.set()
        expected = device.fuses()
        rows = []
        for row in range(20, 44, 2):
            rows.append(self.command_file("row%d.bin" % row, words(6, 5, 0, row, 0x11, 0x22)))
            expected[34 + row] |= 0x11
            expected[35 + row] |= 0x22
        out = os.path.join(self.dir, "out")
        env = self.board_env()
        # LeakSanitizer's list of the suppressions it used would be a line after the release, which stops
        # a background run; a leak's report still comes.
        env["LSAN_OPTIONS"] += ":print_suppressions=0"
        run = device.start(*rows, env=env, runner=TERMINAL_JOB + ("--background", "--stdout", out))
        run.read_until(RAMPED_UP)
        self.addCleanup(self.control, "slow 0", "pingstatus 0 0")
        self.control("slow 60", "pingstatus -16 2")
        run.read_until_output(KEEP_ALIVE_BUSY)
        # All that the board traced before the line came is read now: the ramp down was not over.
        run.read_written()
        steps = vddq_events(run.lines)
        self.assertEqual(steps, (RAMP_UP + RAMP_DOWN)[:len(steps)])
        self.assertLess(len(steps), len(RAMP_UP + RAMP_DOWN))
        self.control("slow 0")
        code, terminal, err = run.finish()
        self.assertEqual((code, err), (0, ""), terminal)
        self.assertEqual(terminal, KEEP_ALIVE_BUSY * 2)
        with open(out, encoding="utf-8") as f:
            self.assertRegex(f.read(), r"\Apellinor2 \S+\n\n" + re.escape(DONE + POWER_CYCLE) + r"\Z")
        self.assertEqual(vddq_events(run.lines), RAMP_UP + RAMP_DOWN)
        self.assertNoViolation(run)
        self.assertRunClosed(run)
        self.assertEqual(device.power_register(), ROM_OFF)
        self.assertEqual(device.fuses(), expected)

    def test_pellinor2_signal_while_a_command_hangs_waits_for_the_hosts_ramp_down(self):
        run = self.held("pellinor2", "-m", "02:1D:6A:4B:37:90", knobs=("boot.maintenance=busy@2",) + BLANK_MAC)
        run.read_until(RAMPED_UP)
        run.proc.send_signal(signal.SIGTERM)
        out = self.stopped(run, signal.SIGTERM)
        self.assertTrue(out.endswith(BANNER_END + TIMED_OUT), out)
        self.assertEqual(vddq_events(run.lines), RAMP_UP + HOST_DOWN)

    def test_harpent2_signal_during_a_burn_waits_for_the_power_to_go_off(self):
        for sig in SIGNALS:
            with self.subTest(signal=sig):
                path = os.path.join(self.dir, "a.mem")
                with open(path, "w", encoding="utf-8") as f:
                    f.write(mem_file(40, [0x21]))
                run = self.held("harpent2", path, knobs=(BURN_HANGS,))
                run.read_until(BURN_REQUESTED)
                run.proc.send_signal(sig)
                out = self.stopped(run, sig)
                self.assertTrue(out.endswith(BURN_FAILED), out)
                self.assertEqual(efuse_events(run)[-len(POWER_DOWN):], POWER_DOWN)
