"""varnosk2 run as a user runs it: through the real DIAG plug-in (its model build) over the stand-in revevo
driver, whose DMA regions the model's DMA engine reads and writes by bus address. Each run checks the
exit status, the result lines, the model's trace (no violation) and the driver's log (every region
allocated is freed)."""
import os
import re
import signal
import subprocess
import time
import unittest

from kvtest import BIN, GOLDEN, ToolCase
from test_diag import REVEVO, RevevoCase

PROGRAM = os.path.join(BIN, "varnosk2")
# A short test: small rings, a fixed seed, a rest phase of one second and a rate the sanitizer build
# of the model reaches.
QUICK = ["--seed", "1", "-r", "64", "-p", "64:1518", "--rest_timeout", "1", "--throughput", "0.001"]


def count(out, label):
    m = re.search(r"^    %s\s*:\s*(\d+)" % re.escape(label), out, re.M)
    return int(m.group(1)) if m else None


class Varnosk2Case(RevevoCase):
    def setUp(self):
        super().setUp()
        self.make_tree(1)

    def run_test(self, *args, code=0, knobs=(), violations=False):
        self.kvsim("init")
        for knob in knobs:
            self.kvsim("set", knob)
        self.clear_trace()
        r = self.run_in_tree(PROGRAM, *args, fakes="diag-model")
        self.assertEqual(r.returncode, code, r.stdout + r.stderr)
        self.assertTrue(r.stdout.startswith("varnosk2 "), r.stdout[:80])
        if not violations:
            self.assertEqual([line for line in self.result_trace() if line.startswith("VIOLATION")], [])
        self.assertRegionsFreed()
        return r.stdout

    def assertRegionsFreed(self):
        log = os.path.join(self.tree, "ioctl", "log")
        lines = []
        if os.path.exists(log):
            with open(log) as f:
                lines = f.read().splitlines()
        allocated = sorted(line.split()[-1] for line in lines if line.startswith("alloc ") and line.split()[-1].isdigit())
        freed = sorted(re.search(r"id=(\d+) = 0$", line).group(1) for line in lines if line.startswith("free "))
        self.assertEqual(allocated, freed)
        if os.path.exists(log):
            os.remove(log)

    def assertResult(self, out, result):
        self.assertRegex(out, r"\*+\n Test Result: %s  \[\d+\.\d{3} sec\]\n\*+\n$" % result)


class Loopbacks(Varnosk2Case):
    def test_mac_dma_and_mac_pkt_pass(self):
        for loopback in ("MAC_DMA", "MAC_PKT"):
            with self.subTest(loopback=loopback):
                out = self.run_test("-l", loopback, *QUICK)
                self.assertResult(out, "PASS")
                self.assertEqual(count(out, "Sent"), count(out, "Received"))
                self.assertGreater(count(out, "Sent"), 0)
                self.assertEqual(count(out, "Corrupted"), 0)
                self.assertEqual(count(out, "MAC Tx DMA good"), count(out, "Sent"))
                self.assertIn("    Loaded MAC FW  3.1.88\n", out)
                self.assertIn("    PASS: DMA TX == DMA RX + DROP RX\n", out)
                self.assertNotIn("MSM", out)
                if loopback == "MAC_PKT":
                    self.assertEqual(count(out, "MAC Loopback pkts"), count(out, "Sent"))
                trace = self.result_trace()
                # The rings are stopped before the clean-up gives their memory back.
                self.assertIn("ev dma tx ring 0 disabled", trace)
                self.assertIn("ev dma rx ring 0 disabled", trace)

    def test_rj45_through_the_phy_loopback(self):
        out = self.run_test("-l", "RJ45", *QUICK)
        self.assertResult(out, "PASS")
        sent = count(out, "Sent")
        self.assertGreater(sent, 0)
        for label in ("Received", "MAC Tx DMA good", "MAC Tx MSM good", "MAC Rx MSM good", "MAC Rx DMA good"):
            self.assertEqual(count(out, label), sent, label)
        self.assertIn("    PHY Line Side TX Good:%20u,  bad: 0\n" % sent, out)
        self.assertIn("    PHY Line Side RX Good:%20u,  bad: 0\n" % sent, out)
        self.assertIn("    PASS: MSM TX == MSM RX\n", out)
        self.assertIn("    Link Rate       : 10G\n", out)

    def test_1g_rates_in_mbps(self):
        out = self.run_test("-l", "NONE", "-s", "1G", "--tx_only", *QUICK)
        self.assertResult(out, "PASS")
        traffic = out[out.index("    Starting traffic...\n"):]
        seconds = re.findall(r"^\[.*", traffic, re.M)
        self.assertGreater(len(seconds), 0, out)
        for line in seconds:
            self.assertRegex(line, r"^\[ +\d+ - +\d+ sec\] Tx: \d+\.\d{3} Mbps$")
        self.assertTrue(seconds[0].startswith("[  0 -   1 sec] Tx: "), out)
        self.assertNotIn("Gbps", traffic)
        # 1,000 times the minimum given in Gbps.
        self.assertIn("    PASS: Minimal throughput is OK (above 1.000 Mbps)\n", out)

    def test_link_lost_during_traffic_fails(self):
        out = self.run_test("-l", "RJ45", "-t", "2", *QUICK, knobs=["fw.link.lost=500"], code=2)
        self.assertIn("    Error! Link is down!\n", out)
        self.assertIn("ev fwlink link lost: status 0x60", self.result_trace())
        self.assertResult(out, "FAIL")

    def test_link_lost_fails_even_when_the_counters_pass(self):
        # Tx only: every packet sent is accounted for whatever the link does, so only the link check
        # of the traffic loop can fail the run.
        out = self.run_test("-l", "RJ45", "-t", "2", "--tx_only", *QUICK, knobs=["fw.link.lost=500"], code=2)
        self.assertIn("    Error! Link is down!\n", out)
        self.assertIn("ev fwlink link lost: status 0x60", self.result_trace())
        self.assertGreater(count(out, "Sent"), 0)
        self.assertEqual(count(out, "MAC Tx DMA good"), count(out, "Sent"))
        self.assertIn("    PASS: No bad/errored packets in HW\n", out)
        self.assertNotIn("FAIL:", out)
        self.assertResult(out, "FAIL")

    def test_max_packet_number_is_sent_exactly(self):
        # Ring of 64: below, equal to and several times the ring; the model takes every descriptor it
        # is offered at the tail write, so a whole ring goes between two kicks.
        for n in (10, 64, 300, 1000):
            with self.subTest(n=n):
                out = self.run_test("-l", "MAC_DMA", "-n", str(n), *QUICK)
                self.assertResult(out, "PASS")
                self.assertEqual((count(out, "Sent"), count(out, "Received"), count(out, "MAC Tx DMA good")),
                                 (n, n, n))

    def test_rx_only_dumps_an_empty_tx_file(self):
        dump = os.path.join(self.dir, "tx.txt")
        out = self.run_test("-l", "MAC_DMA", "--rx_only", "--tx_pkt_dump", dump, *QUICK, code=2)
        self.assertIn("    Warning! Integrity check is not supported for back-to-back connection.\n", out)
        self.assertIn("    Tx packet was dumped in %s.\n" % dump, out)
        self.assertEqual(os.path.getsize(dump), 0)
        self.assertNotIn("Preparing Tx", out)
        self.assertResult(out, "FAIL")


class ModelFaults(Varnosk2Case):
    def test_corruption_fails_with_the_models_count(self):
        out = self.run_test("-l", "MAC_DMA", "-n", "500", *QUICK, knobs=["dma.corrupt=7"], code=2)
        self.assertEqual(count(out, "Received"), 500)
        self.assertEqual(count(out, "Corrupted"), 500 // 7)
        self.assertIn("    FAIL: Corrupted packets received on host: %d\n" % (500 // 7), out)
        self.assertResult(out, "FAIL")

    def test_drops_at_rx_dma_are_accounted(self):
        out = self.run_test("-l", "MAC_DMA", "-n", "300", *QUICK, knobs=["dma.drop=3"])
        self.assertEqual((count(out, "Sent"), count(out, "Received")), (300, 200))
        self.assertIn("    MAC Rx DMA good      :%20u,  drop: 100\n" % 200, out)
        self.assertIn("    PASS: Sent packets == received packets + DROP RX\n", out)
        self.assertResult(out, "PASS")

    def test_impossible_lengths_count_as_corrupted(self):
        # 0 and 11 would check to a CRC of 0 over nothing; 2049 lies past the 2 KiB buffer.
        for length in (0, 11, 63, 2049):
            with self.subTest(length=length):
                out = self.run_test("-l", "MAC_DMA", "-n", "100", *QUICK, knobs=["dma.rx.length=%d" % length],
                                    code=2)
                self.assertEqual((count(out, "Received"), count(out, "Corrupted")), (100, 100))

    def test_rate_limit_gives_low_rate_lines(self):
        out = self.run_test("-l", "MAC_DMA", "-t", "2", "--seed", "1", "-r", "64", "-p", "1024", "--rest_timeout",
                            "1", "--throughput", "0.5", knobs=["dma.rate=50"], code=2)
        lines = re.findall(r"^\[  (\d) -   (\d) sec\] Tx: (\d+\.\d{3}) Gbps, Rx: (\d+\.\d{3}) Gbps    \(Low rate!\)$",
                           out, re.M)
        # One line a second from the start, every one of them low. Two for -t 2, but a loop that is late
        # by more than a second prints one, and one that lands exactly on the 2 s boundary goes on for a
        # third (it stops only once more than the traffic time has passed).
        self.assertEqual(len(re.findall(r"^\[ +\d+ - +\d+ sec\]", out, re.M)), len(lines), out)
        self.assertIn(len(lines), (1, 2, 3), out)
        self.assertEqual([(a, b) for a, b, _, _ in lines], [(str(n), str(n + 1)) for n in range(len(lines))], out)
        # The limit is a ceiling; a busy machine may move less.
        for _, _, tx, rx in lines:
            self.assertLessEqual(float(tx), 0.056, out)
            self.assertLessEqual(float(rx), 0.056, out)
        # Each line counts the bits since the line before, so the lines add up to what went through,
        # whatever the machine's speed: a packet still on its way at the last line is all they may
        # miss. Each figure is rounded to a thousandth.
        for column, label in ((2, "Sent"), (3, "Received")):
            gigabits = count(out, label) * 1024 * 8 / 1e9
            total = sum(float(line[column]) for line in lines)
            rounding = 0.0005 * len(lines)
            self.assertGreaterEqual(total, gigabits / 2 - rounding, (label, out))
            self.assertLessEqual(total, gigabits * 1.1 + rounding, (label, out))
        self.assertRegex(out, r"    FAIL: Minimal throughput is low \(below 0\.500 Gbps\) - Tx: 0\.\d{3} Gbps Rx: 0\.\d{3} Gbps\n")
        self.assertResult(out, "FAIL")

    def test_stall_fails_idle(self):
        out = self.run_test("-l", "MAC_DMA", *QUICK, knobs=["dma.stall=1"], code=2)
        self.assertEqual((count(out, "Sent"), count(out, "Received")), (0, 0))
        self.assertIn("    FAIL: Sent packets == 0, received packets == 0\n", out)

    def test_initialisation_failures_end_with_their_status(self):
        cases = [
            (["fw.link=never"], ["--link_timeout", "1"], 73, "    Link up timeout (1 sec.) is over.\n", "ERROR"),
            (["fw.old=1"], [], 72, "Error, varnosk2 requires MAC FW 1.0.21 or later. Please update & restart FW.\n",
             "ERROR"),
            (["fw.heartbeat=stopped"], [], 73, "    Error! MAC FW heartbeat is not running.\n", None),
        ]
        for knobs, extra, code, message, result in cases:
            with self.subTest(knobs=knobs):
                out = self.run_test("-l", "MAC_DMA", *QUICK, *extra, knobs=knobs, code=code)
                self.assertIn(message, out)
                if result is None:
                    self.assertNotIn("Test Result", out)
                else:
                    self.assertIn(" Test clean up\n", out)
                    self.assertResult(out, result)

    def test_unwritable_debug_dump(self):
        out = self.run_test("-l", "MAC_DMA", "--debug_dump", "/nonexistent/d.txt", *QUICK, code=67)
        self.assertIn("    Error! Cannot create file for debug dump.\n", out)
        self.assertResult(out, "ERROR")

    def test_debug_dump_holds_the_polling_statistics(self):
        dump = os.path.join(self.dir, "debug.txt")
        self.run_test("-l", "MAC_DMA", "--debug_dump", dump, *QUICK)
        text = open(dump).read()
        for head in ("\n### Tx ring polling statistics\n\n", "\n### rx ring polling statistics\n\n",
                     "  Tx ring 0 total polls      : ", "  Rx ring 0 polls per second : "):
            self.assertIn(head, text)
        rows = re.findall(r"^\| +(\d+) \| +\d+ \| +\d+\.\d\d \|$", text, re.M)
        self.assertLessEqual(len(rows), 20)

    def test_dma_allocation_failure(self):
        with open(os.path.join(self.tree, "ioctl", "fail"), "w") as f:
            f.write("alloc ENOMEM\n")
        out = self.run_test("-l", "MAC_DMA", *QUICK, code=74)
        self.assertIn("    Allocating DMA memory...    \nError: Failed to allocate DMA memory of size 2048 bytes", out)
        self.assertResult(out, "ERROR")


class Interrupt(Varnosk2Case):
    def start(self, *args, knobs=(), marker):
        """Starts a run and returns once the trace shows a line that begins with marker."""
        self.kvsim("init")
        for knob in knobs:
            self.kvsim("set", knob)
        self.clear_trace()
        proc = self.spawn([REVEVO, "run", self.tree, PROGRAM, *args], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, env=self.env("diag-model"))
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and not any(line.startswith(marker) for line in self.result_trace()):
            time.sleep(0.1)
        self.assertLess(time.monotonic(), deadline, marker)
        return proc

    def test_ctrl_c_during_traffic_reports_and_closes(self):
        proc = self.start("-l", "MAC_DMA", "-t", "60", *QUICK, marker="ev dma rx ring 0 enabled")
        time.sleep(1.5)
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 0, out + err)
        self.assertIn("    Process has been interrupted (Ctrl+C) by user!\n    Stopping traffic...", out)
        self.assertIn(" Host Packet Counters\n", out)
        self.assertResult(out, "PASS")
        self.assertRegionsFreed()
        self.assertIn("ev dma tx ring 0 disabled", self.result_trace())

    def test_ctrl_c_during_the_link_wait(self):
        proc = self.start("-l", "MAC_DMA", "--link_timeout", "60", *QUICK, knobs=["fw.link=never"],
                          marker="ev fwlink transaction started")
        time.sleep(0.5)
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 73, out + err)
        self.assertIn("    Link up...                  \n    Process has been interrupted (Ctrl+C) by user!\n", out)
        self.assertIn(" Test clean up\n", out)
        self.assertNotIn("Host Packet Counters", out)
        self.assertResult(out, "ERROR")

    def test_interactive_waits_for_enter_twice(self):
        self.kvsim("init")
        proc = subprocess.run([REVEVO, "run", self.tree, PROGRAM, "-l", "MAC_DMA", "--interactive", *QUICK],
                              input="\n\n", capture_output=True, text=True, env=self.env("diag-model"), timeout=120)
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
        self.assertIn("    Press 'Enter' to start test...\n", proc.stdout)
        self.assertIn("    Press 'Enter' to finish test...\n", proc.stdout)
        self.assertResult(proc.stdout, "PASS")


class CommandLine(ToolCase):
    """Options end the tool before any device is opened."""

    def test_refused_and_accepted_words(self):
        config = os.path.join(self.dir, "sizes.yml")
        with open(config, "w") as f:
            f.write("packets:\n  min_size: 2000\n  max_size: 1000\n")
        cases = [
            (["-p", "100:64"], 61, "Error: Max packet size is less than min packet size.\n"),
            (["-p", "64.3"], 61, "Error: Min packet size must be integer: 64.3\nError: Failed to parse packet size - '64.3'\n"),
            (["-p", "65000"], 61, "Error: Out of packet size range: 64 - 16352 bytes.\n"),
            (["-r", "8185"], 61, "Error: Incorrect ring size: must be in range [8, 8184] with step by 8.\n"),
            (["-r", "0"], 61, "Error: Incorrect ring size: must be in range [8, 8184] with step by 8.\n"),
            (["-r", "8192"], 61, "Error: Incorrect ring size: must be in range [8, 8184] with step by 8.\n"),
            (["-r", "x"], 61, "Error: Failed to parse ring size - 'x'\n"),
            (["-t", "0"], 0, "Error: Traffic time must be positive.\n"),
            (["--link_timeout", "0"], 0, "Error: Link time must be positive.\n"),
            (["--link_timeout", "301"], 0, "Error: Link time is too long (300 seconds is a maximum).\n"),
            (["-l", "PHY"], 61, "Error: invalid loopback PHY\nError: Failed to parse loopback - 'PHY'\n"),
            (["-s", "10g"], 61, "Error: invalid speed 10g\nError: Failed to parse speed - '10g'\n"),
            (["-c", "on"], 61, "Error: Failed to parse integrity check state - 'on'\n"),
            (["--throughput", "nan"], 61, "Error: Failed to parse acceptable throughput - nan\n"),
            (["--throughput", "inf"], 61, "Error: Failed to parse acceptable throughput - inf\n"),
            (["--throughput", "1x"], 61, "Error: Failed to parse acceptable throughput - 1x\n"),
            (["--tx_pkt_dump", "dump"], 61, "Error: Invalid packet dump file format - .\nCorrect format is '*.txt'.\n"),
            (["--debug_dump", "d.bin"], 61, "Error: Invalid debug dump file format - .bin.\nCorrect format is '*.txt'.\n"),
            (["-f", "x"], 61, "Error options. Use --help to see available options.\n"),
            (["word"], 61, "%s: unrecognized argument 'word'\n" % PROGRAM),
            (["-r", "9", "-h"], 61, "Error: Incorrect ring size: must be in range [8, 8184] with step by 8.\n"),
            (["--config", config], 61, "Datapath configuration from '%s' was applied.\n"
                                       "Error: Max packet size is less than min packet size.\n" % config),
            # Accepted: the run goes on as without the option, to the device that fails.
            (["--config", config, "-p", "1500"], None, "Datapath configuration from '%s' was applied.\n" % config),
            (["-r", "8184"], None, ""),
            (["--link_timeout", "300"], None, ""),
            (["-p", "64:16352"], None, ""),
            (["--tx_only", "--rx_only", "-d", "nothing"], 61,
             "\nError: --tx_only and --rx_only options are mutually exclusive. Please use one or none of them.\n"),
        ]
        plain = self.run_prog("varnosk2", "-d", "nothing")
        self.assertTrue(plain.out.startswith("varnosk2 0.1.0\n\n"), plain.out)
        for args, code, message in cases:
            with self.subTest(args=args):
                r = self.run_prog("varnosk2", *args, "-d", "nothing")
                if code is None:
                    self.assertEqual((r.code, r.out), (plain.code, plain.out.replace("\n\n", "\n\n" + message, 1)))
                    continue
                self.assertEqual(r.code, code, r.out)
                self.assertEqual(r.out, "varnosk2 0.1.0\n\n" + message)

    def test_deeply_nested_configuration_file(self):
        # A megabyte of nested brackets is refused at the 65th level, before any device is opened;
        # scanned whole it would take the YAML scanner a quarter of an hour.
        config = os.path.join(self.dir, "deep.yml")
        with open(config, "w") as f:
            f.write("[" * 500000 + "]" * 500000)
        start = time.monotonic()
        r = self.run_prog("varnosk2", "--config", config, "-d", "nothing")
        took = time.monotonic() - start
        self.assertEqual(r.code, 61, r.out)
        self.assertEqual(r.out, "varnosk2 0.1.0\n\nError: YAML error in '%s': nesting deeper than 64 levels at line 1, "
                                "column 65\nError: cannot parse yaml config file %s\n" % (config, config))
        self.assertLess(took, 120)

    def test_help(self):
        r = self.run_prog("varnosk2", "-h")
        self.assertEqual(r.code, 0)
        banner, _, usage = r.out.partition("\n\n")
        self.assertUsage(usage, "varnosk2/help.txt")

    def test_not_root(self):
        # Run through a descriptor opened as root: the build may lie where that user cannot reach it (a
        # checkout in root's home, or in a folder of mode 0700 under /tmp).
        program = os.open(PROGRAM, os.O_RDONLY | os.O_CLOEXEC)
        self.addCleanup(os.close, program)
        proc = subprocess.run(["varnosk2", "-l", "MAC_DMA"], executable="/proc/self/fd/%d" % program,
                              pass_fds=(program,), capture_output=True, text=True, env=self.env(),
                              user=65534, group=65534, extra_groups=[])
        self.assertEqual((proc.returncode, proc.stdout),
                         (72, "Error! varnosk2 requires root privileges! Please restart under root or sudo.\n"))
        self.assertFalse(os.path.exists(self.trace_path))


if __name__ == "__main__":
    unittest.main()
