"""dravex2 as a user runs it against the model's boot ROM and firmware: resets from flash and from the
host (the model keeps what it received, which must be the file's bytes), Init-Time Instructions, the
three resets, the faults the model can be set to, and the command line. Some cases wait out the boot
ROM's start budget, the boot wait and the firmware wait, so the file carries the CTest label slow."""
import os
import re
import signal
import struct
import subprocess
import time
import unittest

from efuse_tools import HeldRun
from kvtest import BIN, ToolCase

CONNECTED = "Connected to device '0000-01:00.0'\n"
VERSIONS = ("Loaded MAC FW Version: 3.1.88\n"
            "Loaded PHY FW Version: 3.6.9 (reported by MAC FW)\n"
            "Loaded bundle: 3.1.112\n")


def write_iti(path, dwords):
    """An ITI file of the model's form: its first dword gives its length in dwords."""
    with open(path, "wb") as f:
        f.write(struct.pack("<I", dwords))
        f.write(b"".join(struct.pack("<I", 0x17170000 + i) for i in range(1, dwords)))


class DravexCase(ToolCase):
    def setUp(self):
        super().setUp()
        self.kvsim("init")

    def dravex2(self, *args, **kw):
        return self.run_tool("dravex2", *args, **kw)

    def image(self, name="image.clx", size=0x8000):
        path = os.path.join(self.dir, name)
        r = self.run_prog("clxmake", "image", "--size", hex(size), path)
        self.assertEqual(r.code, 0, r.out + r.err)
        return path

    def received(self, which="boot-image"):
        path = os.path.join(self.dir, which)
        self.kvsim(which, path)
        with open(path, "rb") as f:
            return f.read()

    @staticmethod
    def boot_events(result):
        return [line[len("ev boot "):] for line in result.trace if line.startswith("ev boot ")]

    @staticmethod
    def writes(result, address):
        return [v for k, a, v in result.bus() if k == "wr" and a == address]


class Boots(DravexCase):
    def test_reset_and_boot_from_flash(self):
        r, out = self.dravex2()
        self.assertTrue(out.startswith(CONNECTED + "Chip reset completed (boot from flash). Time: "), out)
        self.assertTrue(out.endswith(" ms\n" + VERSIONS), out)
        self.assertEqual(self.writes(r, 0x3040), [0x1])
        self.assertEqual(self.writes(r, 0x3000), [])
        self.assertEqual(self.boot_events(r), ["reset global flags 0x0", "rbl started", "firmware started",
                                               "phy firmware healthy"])

    def test_boot_from_the_host(self):
        path = self.image()
        r, out = self.dravex2("-f", "-c", path)
        self.assertTrue(out.startswith(CONNECTED + "Starting hostboot (requested by user)...\n"
                                       "Chip reset completed (boot from host). Time: "), out)
        self.assertTrue(out.endswith(VERSIONS))
        self.assertEqual(self.writes(r, 0x3040), [0x101])
        with open(path, "rb") as f:
            image = f.read()
        got = self.received()
        self.assertGreater(len(got), 0x3000)
        self.assertEqual(got, image[:len(got)])
        events = self.boot_events(r)
        self.assertIn("mac firmware hash ok", events)
        # every request acknowledged with its own offset and length, then the data, then the doorbell
        requests = [e for e in events if e.startswith("request ")]
        self.assertEqual(len(requests), len([e for e in events if e.startswith("received ")]))
        acks = list(zip(self.writes(r, 0x12A4C), self.writes(r, 0x12A50)))
        self.assertEqual(["request image 0x%08X:0x%08X" % a for a in acks], [e.rsplit(" ", 1)[0] for e in requests])

    def test_boot_rom_asks_for_the_image(self):
        """An empty flash makes the boot ROM itself ask the host."""
        self.kvsim("set", "boot.flash=empty")
        r, out = self.dravex2("-c", self.image())
        self.assertIn("Starting hostboot (requested by RBL)...\n", out)

    def test_firmware_image_request_starts_no_hostboot_line(self):
        """The "Starting hostboot" line is for the boot ROM's image requests only: the firmware asking for
        image data boots from the host without it."""
        path = self.image()
        self.kvsim("set", "boot.requests=fw:0:4")
        r, out = self.dravex2("-c", path)
        self.assertRegex(out, "^" + re.escape(CONNECTED) + r"Chip reset completed \(boot from host\)\. Time: \d+ ms\n"
                         + re.escape(VERSIONS) + "$")
        with open(path, "rb") as f:
            self.assertEqual(self.received(), f.read()[:16])

    def test_empty_iti_file_is_still_offered(self):
        """An empty ITI file sets the ITI flag in the reset all the same; the firmware's request then
        finds no data."""
        empty = os.path.join(self.dir, "empty.iti")
        open(empty, "wb").close()
        self.kvsim("set", "boot.requests=fw:100000:4")
        r, out = self.dravex2("-i", empty, code=69)
        self.assertEqual(self.writes(r, 0x3040), [0x1001])
        self.assertEqual(out, CONNECTED + "Error: FW requested Init-Time Instructions, but ITI file is not provided\n")

    def test_output_is_not_held_back_while_waiting(self):
        """What was printed reaches a pipe before each wait: a tool killed during one has lost none of it."""
        self.kvsim("set", "boot.fw=hang")
        run = HeldRun(self, "dravex2")
        run.read_until("ev boot rbl started")   # the reset's polls and pauses are behind
        run.proc.kill()
        code, out, err = run.finish()
        self.assertEqual(code, -signal.SIGKILL)
        self.assertRegex(out, r"^dravex2 \S+\n\n" + re.escape(CONNECTED) + "$")

    def test_init_time_instructions(self):
        iti = os.path.join(self.dir, "x.iti")
        write_iti(iti, 300)
        for args in (["-i", iti], ["-f", "-c", self.image(), "-i", iti]):
            with self.subTest(args=args):
                self.kvsim("init")
                r, out = self.dravex2(*args)
                self.assertTrue(out.endswith(VERSIONS), out)
                self.assertEqual(self.writes(r, 0x3040)[0] & 0x1000, 0x1000)
                with open(iti, "rb") as f:
                    self.assertEqual(self.received("boot-iti"), f.read())
                self.assertIn("request iti 0x00100000:0x00000100 (fw)", self.boot_events(r))

    def test_resets(self):
        cases = [
            (["-r"], {0x3040: [0x0], 0x3000: [1], 0x3080: []}),
            (["-r", "-a", "-p", "-f", "-c", "IMAGE"], {0x3040: [0xD00], 0x3000: [1], 0x3080: []}),
            (["-a", "-p"], {0x3040: [0xC01], 0x3000: [], 0x3080: []}),
            (["-g"], {0x3040: [], 0x3000: [], 0x3080: [1]}),
            (["-g", "-r"], {0x3040: [], 0x3000: [], 0x3080: [1]}),
        ]
        image = self.image()
        for args, expected in cases:
            with self.subTest(args=args):
                self.kvsim("init")
                r, out = self.dravex2(*[image if a == "IMAGE" else a for a in args])
                self.assertEqual({a: self.writes(r, a) for a in expected}, expected)
                if "-g" in args:
                    self.assertEqual(out, CONNECTED + "Performing Chip Reset. Warning: This will reset chip's PCI "
                                     "subsystem\nReboot the system or re-enumerate PCI devices to work with the NIC "
                                     "again\n")

    def test_no_wait(self):
        r, out = self.dravex2("-s")
        self.assertTrue(out.startswith(CONNECTED + "Chip reset completed (boot from flash). Time: "))
        self.assertNotIn("Loaded", out)
        self.assertEqual([a for k, a, v in r.bus() if a in (0x13004, 0x13620)], [])

    def test_verbose(self):
        r, out = self.dravex2("-v", "-r", "-a")
        lines = out.splitlines()
        self.assertEqual(lines[1:4], [
            "Register 0x00003048: 0x00000100 : 00000000 00000000 00000001 00000000",
            "Warning: Fast boot request will be ignored by RBL during full reset",
            "Register 0x00003040: 0x00000400 written",
        ])
        self.assertEqual(lines[4], "Register 0x00003000: 0x00000001 written")
        self.assertIn("Register 0x00003040: 0xffffffff : 11111111 11111111 11111111 11111111", lines)
        self.assertRegex(out, r"RBL initialization duration: \d+ ms\n")
        self.assertIn("Waiting for MAC FW to complete boot and start PHY FW...\n", out)
        self.assertRegex(out, r"MAC FW finished boot\. Time: \d+ ms\n")

    def test_image_not_whole_dwords(self):
        """A 10-byte image asked for 4 dwords gives the boot ROM 8 bytes."""
        path = os.path.join(self.dir, "ten.clx")
        with open(path, "wb") as f:
            f.write(bytes(range(1, 11)))
        self.kvsim("set", "boot.requests=0:4")
        r, out = self.dravex2("-f", "-c", path)
        self.assertEqual(self.received(), bytes(range(1, 9)))
        self.assertEqual(list(zip(self.writes(r, 0x12A4C), self.writes(r, 0x12A50))), [(0, 4)])


class Faults(DravexCase):
    def test_requests_and_images(self):
        image = "IMAGE"
        iti_empty = "EMPTY"
        cases = [
            # (knobs, arguments, status, last line)
            ([], ["-f"], 69, "Error: RBL requested image data from host, but CLX image is not provided"),
            (["boot.requests=0:1001"], ["-f", "-c", image], 70,
             "Error: Unrecognized RBL / FW data request. Offset: 0x00000000, Length: 0x00001001"),
            (["boot.requests=80000:4"], ["-f", "-c", image], 70,
             "Error: Unrecognized RBL / FW data request. Offset: 0x00080000, Length: 0x00000004"),
            (["boot.requests=40000:4"], ["-f", "-c", image], 69,
             "Error: Requested fragment (0x00040000:0x00040004) is beyond image data"),
            (["boot.requests=2000:4"], ["-f", "-c", image], 69,
             "Error: Requested fragment (0x00002000:0x00002004) is beyond image data"),
            (["boot.requests=80000000:4"], ["-f", "-c", image], 70,
             "Error: Unexpected RBL / FW data request. Offset: 0x80000000, Length: 0x00000004"),
            (["boot.requests=100000:4"], ["-f", "-c", image], 70,
             "Error: Unexpected RBL image data request. Offset: 0x00100000, Length: 0x00000004"),
            (["boot.requests=fw:100000:4"], [], 69,
             "Error: FW requested Init-Time Instructions, but ITI file is not provided"),
            (["boot.requests=fw:100000:4"], ["-i", iti_empty], 69,
             "Error: FW requested Init-Time Instructions, but ITI file is not provided"),
            (["boot.requests=fw:0:4"], [], 69, "Error: FW requested image data from host, but CLX image is not provided"),
            (["boot.fw=never"], [], 70, "Error: MAC firmware is not started. Reset status = 0x09000000"),
            (["boot.requests=0:4,4:4"], ["-f", "-c", image], 0, None),
        ]
        paths = {image: self.image(), iti_empty: os.path.join(self.dir, "empty.iti")}
        open(paths[iti_empty], "wb").close()
        for knobs, args, code, last in cases:
            with self.subTest(knobs=knobs, args=args):
                self.kvsim("init")
                if knobs:
                    self.kvsim("set", *knobs)
                r, out = self.dravex2(*[paths.get(a, a) for a in args], code=code)
                if last is not None:
                    self.assertEqual(out.splitlines()[-1], last)

    def test_corrupt_mac_firmware_never_starts(self):
        path = self.image()
        with open(path, "r+b") as f:
            f.seek(0x3000 + 0x100)
            byte = f.read(1)
            f.seek(0x3000 + 0x100)
            f.write(bytes([byte[0] ^ 0x01]))
        r, out = self.dravex2("-f", "-c", path, code=70)
        self.assertIn("mac firmware hash bad", self.boot_events(r))
        self.assertEqual(out.splitlines()[-1], "Error: MAC firmware is not started. Reset status = 0x09000000")

    def test_files(self):
        missing = os.path.join(self.dir, "missing")
        for args, line in ((["-c", missing], "Error: Failed to open CLX file '%s' for reading" % missing),
                           (["-i", missing], "Error: Failed to open ITI file '%s' for reading" % missing),
                           (["-c", self.dir], "Error: Failed to read ")):
            with self.subTest(args=args):
                r, out = self.dravex2(*args, code=67, opened=False)
                self.assertTrue(out.startswith(line), out)
                self.assertEqual(r.trace, [])


class Waits(DravexCase):
    """The time budgets: the boot ROM's start (0x3048 * 420 us + 2 s), the boot wait (3 s), the firmware
    wait (30 s), each polled every 10 ms."""

    def test_boot_rom_that_never_starts(self):
        # The factory start parameter 0x100 gives 2.1 s; 0x2000 gives 5.44 s, far enough from the base
        # 2 s that a budget counted at a tenth of 420 us per unit (2.34 s) falls short of it.
        for knob, parameter in (("boot.rbl=never", 0x100), ("boot.reset.reads=never", 0x100),
                                ("boot.rbl=never", 0x2000)):
            with self.subTest(knob=knob, parameter=parameter):
                self.kvsim("init")
                self.kvsim("set", knob, "reg.0x3048=0x%X" % parameter)
                budget = parameter * 420e-6 + 2.0
                start = time.monotonic()
                r, out = self.dravex2(code=70)
                elapsed = time.monotonic() - start
                self.assertEqual(out.splitlines()[-1], "Error: RBL failed to start after issuing reset")
                self.assertGreaterEqual(elapsed, budget)
                polls = [v for k, a, v in r.bus() if k == "rd" and a == 0x3040]
                # Every 10 ms until the budget: at most one poll per 10 ms and the first, however busy
                # the machine.
                self.assertGreaterEqual(len(polls), 1)
                self.assertLessEqual(len(polls), int(budget * 100) + 2)

    def test_boot_that_never_ends(self):
        self.kvsim("set", "boot.fw=hang")
        start = time.monotonic()
        r, out = self.dravex2(code=68)
        self.assertEqual(out.splitlines()[-1], "Error: Timeout waiting for bootcode / firmware init")
        self.assertGreaterEqual(time.monotonic() - start, 3.0)

    def test_chip_that_stops_answering_is_no_finished_boot(self):
        """All ones in the boot status (and in the request register) is no answer: the wait goes on
        polling until its time-out instead of taking bit 31 for a started firmware."""
        self.kvsim("set", "boot.fw=silent")
        start = time.monotonic()
        r, out = self.dravex2(code=68)
        self.assertEqual(out.splitlines()[-1], "Error: Timeout waiting for bootcode / firmware init")
        self.assertGreaterEqual(time.monotonic() - start, 3.0)
        self.assertEqual(self.writes(r, 0x0F08), [])
        # Polled every 10 ms until the 3 s budget, however busy the machine: at most 301 answers of all ones.
        silent = [v for k, a, v in r.bus() if k == "rd" and a == 0x3040 and v == 0xFFFFFFFF]
        self.assertGreaterEqual(len(silent), 1)
        self.assertLessEqual(len(silent), 301)

    def test_phy_firmware_that_never_gets_healthy(self):
        self.kvsim("set", "boot.phy=never")
        start = time.monotonic()
        r, out = self.dravex2(code=70)
        self.assertEqual(out.splitlines()[-1], "Error: Timeout waiting for MAC FW to finish boot")
        self.assertGreaterEqual(time.monotonic() - start, 30.0)

    def test_start_parameter_of_all_ones_is_no_answer(self):
        """A start parameter that reads all ones (a chip not yet enumerated again after a chip reset) gives
        the base budget of 2 s, not 0xFFFFFFFF * 420 us (about 21 days)."""
        self.kvsim("set", "reg.0x3048=0xFFFFFFFF", "boot.rbl=never")
        start = time.monotonic()
        r, out = self.dravex2(code=70)
        self.assertGreaterEqual(time.monotonic() - start, 2.0)
        self.assertEqual(out, CONNECTED + "Error: RBL failed to start after issuing reset\n")
        polls = [v for k, a, v in r.bus() if k == "rd" and a == 0x3040]
        self.assertLessEqual(len(polls), 201)   # a 10 ms pause after each poll: at most 201 in 2 s

    def test_host_boot_that_hangs_waits_33_seconds(self):
        """Once host boot has started, the boot wait is 3 s + 30 s."""
        self.kvsim("set", "boot.requests=0:4", "boot.fw=hang")
        start = time.monotonic()
        r, out = self.dravex2("-f", "-c", self.image(), code=68)
        self.assertGreaterEqual(time.monotonic() - start, 33.0)
        self.assertEqual(out, CONNECTED + "Starting hostboot (requested by user)...\n"
                              "Error: Timeout waiting for bootcode / firmware init\n")


class CommandLine(DravexCase):
    def test_help(self):
        for args in (["-h"], ["--help"], ["-f", "-h", "bogus"]):
            with self.subTest(args=args):
                r, out = self.dravex2(*args, opened=False)
                self.assertUsage(out, "dravex2/usage.txt")
                self.assertEqual(r.trace, [])

    def test_refused(self):
        program = os.path.join(BIN, "dravex2")
        for args, code, text in ((["bogus"], 1, "%s: unrecognized argument 'bogus'\n" % program),
                                 (["-t", "Pci"], 1, "Error: Unrecognized HW Interface type - 'Pci'\n"),
                                 (["-x"], 1, ""), (["-c"], 1, "")):
            with self.subTest(args=args):
                r, out = self.dravex2(*args, code=code, opened=False)
                self.assertEqual(out, text)
                self.assertEqual(r.trace, [])


if __name__ == "__main__":
    unittest.main()
