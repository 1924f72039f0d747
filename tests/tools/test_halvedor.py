"""halvedor as a user runs it: its command line, and captures of the model PHY's debug stream until
Ctrl-C (sent by the test once the file holds what it waits for) over the MAC's MDIO master (PCI) and
over the plug-in (TCP), with lost data, odd chunks, a held semaphore and a buffer that never says
ready. The trace shows what the PHY firmware handed over, lost and was told."""
import os
import random
import re
import signal
import subprocess
import time
import unittest

from kvtest import BIN, Result, ToolCase

MARKER = bytes(512) + b"\x13\x00\x0b\x00" + b"\n<BUFFER OVERFLOW>\n\n"
READING = "Connected to device '0000-01:00.0'\nReading PHY DBG buffer to file '%s'\n"


def stream_bytes(size, seed=26):
    rng = random.Random(seed)
    return bytes(rng.randrange(256) for _ in range(size))


class HalvedorCase(ToolCase):
    def setUp(self):
        super().setUp()
        self.kvsim("init")
        self.out_path = os.path.join(self.dir, "dbg.bin")

    def stream(self, data, **knobs):
        path = os.path.join(self.dir, "stream.bin")
        with open(path, "wb") as f:
            f.write(data)
        self.kvsim("set", "phydbg.stream=" + path, *("%s=%s" % (k.replace("_", "."), v) for k, v in knobs.items()))

    def capture(self, *args, until_size=None, until_trace=None, seconds=None):
        """Runs halvedor -f OUT ARGS until the file holds until_size bytes, the trace shows a line
        matching until_trace, or seconds have passed; then Ctrl-C. Returns (result, output after the
        banner, file bytes)."""
        self.clear_trace()
        if os.path.exists(self.out_path):
            os.remove(self.out_path)
        # Ended when the call is over: the next row's kvsim would wait for the chip it holds.
        with self.spawn([os.path.join(BIN, "halvedor"), "-f", self.out_path, *args], stdout=subprocess.PIPE,
                        stderr=subprocess.PIPE, env=self.env(), text=True, errors="replace") as proc:
            deadline = time.monotonic() + (seconds if seconds is not None else 60)
            while time.monotonic() < deadline and proc.poll() is None:
                if until_size is not None and os.path.exists(self.out_path) and \
                        os.path.getsize(self.out_path) >= until_size:
                    break
                if until_trace is not None and os.path.exists(self.trace_path):
                    with open(self.trace_path, errors="replace") as f:
                        if re.search(until_trace, f.read(), re.M):
                            break
                time.sleep(0.02)
            if proc.poll() is None:
                proc.send_signal(signal.SIGINT)
            out, err = proc.communicate(timeout=60)
        r = Result(subprocess.CompletedProcess(proc.args, proc.returncode, out, err), self.trace_path)
        self.assertNotIn("Sanitizer", err)
        self.assertEqual(r.code, 0, out + err)
        self.assertTrue(out.startswith("halvedor "), out)
        self.assertDeviceClosed(r)
        self.assertNoViolation(r)
        with open(self.out_path, "rb") as f:
            data = f.read()
        return r, out[out.index("\n\n") + 2:], data

    def assertDeviceClosed(self, result):
        """The adapter is closed, then the plug-in, and nothing reaches the PHY after that (a TCP
        open ends with the target server's close)."""
        calls = result.calls()
        opened = [c.split()[1] for c in calls if c.startswith("HW_OpenAdapter ")]
        self.assertEqual(len(opened), 1, calls[-5:])
        self.assertEqual([c.split()[1] for c in calls if c.startswith("HW_CloseAdapter ")], opened)
        close = calls.index("HW_Close", calls.index(next(c for c in calls if c.startswith("HW_CloseAdapter "))))
        self.assertTrue(all(c.startswith("CloseTargetServer ") for c in calls[close + 1:]), calls[close:])

    def events(self, result, word="dbg"):
        return [line[len("ev phy "):] for line in result.trace if line.startswith("ev phy " + word)]


class CommandLine(HalvedorCase):
    def test_help(self):
        for args in (["-h"], ["--help"], ["-d", "TCP", "-h", "extra"]):
            with self.subTest(args=args):
                _, out = self.run_tool("halvedor", *args, opened=False)
                self.assertUsage(out, "halvedor/usage.txt")

    def test_refused(self):
        # Options are handled in order: the first bad one ends the program.
        for args, code, text in [
            (["-t", "Pci"], 1, "Error: Unrecognized device type - 'Pci'\n"),
            (["-t", "usb"], 1, "Error: Unrecognized device type - 'usb'\n"),
            (["extra"], 1, "Error: Got an extra argument 'extra'\n"),
            (["-d", "PCI", "extra", "-t", "x"], 1, "Error: Got an extra argument 'extra'\n"),
            (["--phy_id", "-1"], 64, "Error: Failed to parse PHY ID - '-1'\n"),
            (["--phy_id", "12x"], 64, "Error: Failed to parse PHY ID - '12x'\n"),
            (["--phy_id", "0x80"], 64, "Error: Failed to parse PHY ID - '0x80'\n"),
            (["--phy_id", "-1", "-t", "x"], 64, "Error: Failed to parse PHY ID - '-1'\n"),
            (["-t", "x", "--phy_id", "-1"], 1, "Error: Unrecognized device type - 'x'\n"),
        ]:
            with self.subTest(args=args):
                r, out = self.run_tool("halvedor", *args, code=code, opened=False)
                self.assertEqual(out, text)
                self.assertEqual(r.trace, [])   # no device was opened

    def test_parser_refusals(self):
        # getopt says why; nothing else is printed.
        for args in (["-f"], ["--phy_id"], ["-x"], ["--phy"]):
            with self.subTest(args=args):
                r, out = self.run_tool("halvedor", *args, code=1, opened=False)
                self.assertEqual(out, "")
                self.assertIn("halvedor", r.err)

    def test_open_failures_end_with_0(self):
        self.kvsim("set", "pci.adapters=none")
        r, out = self.run_tool("halvedor", opened=False)
        self.assertTrue(out.endswith("Error: Failed to connect to device 'PCI'\n"), out)
        self.assertNotIn("Reading", out)
        self.kvsim("init")
        path = os.path.join(self.dir, "none", "dbg.bin")
        r, out = self.run_tool("halvedor", "-f", path)
        self.assertEqual(out, "Connected to device '0000-01:00.0'\nError: Failed to open file '%s'\n" % path)

    def test_default_file_name(self):
        # Without -f the file is phy_dbg_buffer.bin in the working folder, truncated first.
        old = os.path.join(self.dir, "phy_dbg_buffer.bin")
        with open(old, "wb") as f:
            f.write(b"old contents")
        data = stream_bytes(1024)
        self.stream(data)
        proc = self.spawn([os.path.join(BIN, "halvedor")], cwd=self.dir, stdout=subprocess.PIPE, env=self.env(),
                          text=True)
        deadline = time.monotonic() + 60
        while os.path.getsize(old) < len(data) and time.monotonic() < deadline:
            time.sleep(0.02)
        proc.send_signal(signal.SIGINT)
        out, _ = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 0)
        self.assertTrue(out.endswith(READING % "phy_dbg_buffer.bin"), out)
        with open(old, "rb") as f:
            self.assertEqual(f.read(), data)


class Capture(HalvedorCase):
    def test_stream_byte_for_byte(self):
        # Even chunks come out byte for byte over both routes, from an aligned and an unaligned data
        # address, with a burst of 3000 bytes that takes two polls (2048, then the 952 left).
        data = stream_bytes(6000)
        for device, address in (("PCI", "0x3FFE4000"), ("PCI", "0x3FFE4002"), ("TCP", "0x3FFE4001")):
            with self.subTest(device=device, address=address):
                self.kvsim("init")
                self.stream(data, phydbg_address=address, phydbg_burst="2:3000")
                r, out, got = self.capture("-d", device, until_size=len(data))
                self.assertEqual(out, READING % self.out_path)
                self.assertEqual(got, data)
                events = self.events(r)
                self.assertIn("dbg taken 2048 bytes, 952 left", events)
                self.assertEqual(events[:2], ["dbg request 1: 512 bytes of the stream from 0, 512 waiting, status 0x0100",
                                              "dbg taken 512 bytes, 0 left"])
                calls = r.calls()
                if device == "PCI":
                    # The MAC's MDIO master under semaphore 0, the plug-in's PHY calls unused.
                    self.assertFalse([c for c in calls if c.startswith(("HW_Read ", "HW_Write "))])
                    self.assertIn("ev sem 0 taken", r.trace)
                else:
                    self.assertFalse([line for line in r.trace if line.startswith("ev mdio")])
                    self.assertIn("HW_Write 0 0 30 50303 0x00000000", calls)   # 1E.C47F = 0

    def test_lost_data_marked_where_the_firmware_lost_it(self):
        # A 1024-byte buffer and a burst of 1500 at the third request: 476 bytes are lost, the chunk of
        # that poll comes after the marker, and the model set only its status bit.
        data = stream_bytes(4096)
        self.stream(data, phydbg_size="1024", phydbg_burst="3:1500")
        expected = data[:1024] + MARKER + data[1024:2048] + data[2524:]
        r, _, got = self.capture(until_size=len(expected))
        self.assertEqual(got, expected)
        events = self.events(r)
        self.assertIn("dbg lost 476 bytes of the stream from 2048", events)
        self.assertIn("dbg request 3: 1500 bytes of the stream from 1024, 1024 waiting, status 0x1100", events)
        self.assertIn("dbg request 4: 512 bytes of the stream from 2524, 512 waiting, status 0x0100", events)

    def test_odd_chunks_drop_their_last_byte(self):
        data = stream_bytes(21)
        self.stream(data, phydbg_rate="7")
        r, _, got = self.capture(until_trace=r"dbg request 4:")
        self.assertEqual(got, data[0:6] + data[7:13] + data[14:20])
        self.assertEqual(self.events(r).count("dbg taken 7 bytes, 0 left"), 3)

    def test_phy_address(self):
        # A given PHY ID is used without a probe; bit 31 set counts as none given, and the probe finds
        # the PHY at 5.
        data = stream_bytes(512)
        for args, probed in ((["--phy_id", "5"], False), (["--phy_id", "0x5"], False),
                             (["--phy_id", "2147483653"], True), ([], True)):
            with self.subTest(args=args):
                self.kvsim("init")
                self.kvsim("set", "phy.address=5")
                self.stream(data)
                r, _, got = self.capture("-d", "TCP", *args, until_size=len(data))
                self.assertEqual(got, data)
                probe = [c for c in r.calls() if re.fullmatch(r"HW_Read 0 \d+ 1 8 = .*", c)]
                self.assertEqual(bool(probe), probed, probe)

    def test_no_buffer_no_data(self):
        # Without a stream 0A.0048 reads 0: each poll reads that one register and nothing else.
        r, out, got = self.capture("-d", "TCP", until_trace=r"indirect read 0A.0048(?s:.*)indirect read 0A.0048")
        self.assertEqual(got, b"")
        reads = {line.split()[4] for line in r.trace if line.startswith("ev phy indirect")}
        self.assertEqual(reads, {"0A.0048"})

    def test_failed_write_ends_the_capture(self):
        # The PHY has been told the bytes were taken, so a file that cannot take them ends the capture.
        self.stream(stream_bytes(2048))
        self.clear_trace()
        r = self.run_prog("halvedor", "-f", "/dev/full")
        self.assertEqual(r.code, 0)
        self.assertTrue(r.out.endswith(READING % "/dev/full" + "Error: Failed to write file '/dev/full'\n"), r.out)
        self.assertEqual(self.events(r), ["dbg request 1: 512 bytes of the stream from 0, 512 waiting, status 0x0100",
                                          "dbg taken 512 bytes, 0 left"])
        self.assertDeviceClosed(r)


class Waits(HalvedorCase):
    """The real budgets: the 1 s semaphore wait and the 1 s ready wait."""

    def test_semaphore_held(self):
        self.stream(stream_bytes(1024))
        self.kvsim("set", "sem.0.held=forever")
        r, out, got = self.capture("--phy_id", "0", seconds=2.5)
        self.assertEqual(out, READING % self.out_path)
        self.assertEqual(got, b"")
        self.assertFalse([line for line in r.trace if line.startswith(("ev mdio", "ev phy"))])

    def test_never_ready_read_after_1s(self):
        # The first poll waits out the 1 s; Ctrl-C during it still lets its chunk reach the file.
        data = stream_bytes(1024)
        self.stream(data, phydbg_ready="never", phydbg_burst="1:600")
        started = time.monotonic()
        r, _, got = self.capture(until_trace=r"dbg request 1:")
        self.assertGreaterEqual(time.monotonic() - started, 1.0)
        self.assertEqual(got, data[:600])
        self.assertEqual(self.events(r), ["dbg request 1: 600 bytes of the stream from 0, 600 waiting, status 0x0000",
                                          "dbg taken 600 bytes, 0 left"])


if __name__ == "__main__":
    unittest.main()
