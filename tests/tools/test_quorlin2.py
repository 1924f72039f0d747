"""quorlin2 as a user meets it: its command line, the update agent booted from the host, the four
commands carried out by the model's agent on the model's flash (judged by a whole-flash compare and by
bektoril2), an agent fault half-way and the runs that bring the chip back, requests the tool must refuse
before it writes anything, and every refusal of a command."""
import os
import re
import struct

from clxtest import read, write
from kvtest import BIN
from quorlin2case import BOOTED, CONNECTED, NEW, QuorlinCase

NO_NCB = "Error: No valid NCB found in image"


def dump_status(out):
    """The error word of the output buffer dump and the final status line."""
    error = [line for line in out.splitlines() if line.startswith("error:")]
    return error, out.splitlines()[-1]


class CommandLine(QuorlinCase):
    def test_help(self):
        for args in (["-h"], ["--help"], ["-v", "--help", "agent.clx"]):
            with self.subTest(args=args):
                _, out = self.run_tool("quorlin2", *args, opened=False)
                self.assertUsage(out, os.path.join("quorlin2", "usage.txt"))

    def test_refused(self):
        program = os.path.join(BIN, "quorlin2")
        for args, text in [
            (["a.clx", "b.clx", "extra"], "%s: unrecognized(0) argument 'extra'\n" % program),
            (["-x", "a.clx"], "default: 63\n"),
            (["--reflash=1", "a.clx"], "default: 63\n"),
            (["-d"], "default: 63\n"),
            (["-update", "a.clx"], "default: 63\n"),   # getopt_long: one dash is a cluster of short options
            (["-t", "Pci", "a.clx"], "Error: Unrecognized HW Interface type - 'Pci'\n"),
        ]:
            with self.subTest(args=args):
                r, out = self.run_tool("quorlin2", *args, code=1, opened=False)
                self.assertEqual(out, text)
                self.assertEqual(r.trace, [])

    def test_no_agent(self):
        for args in ([], ["-v", "--update"]):
            with self.subTest(args=args):
                r, out = self.quorlin2(*args, code=1)
                self.assertEqual(out, CONNECTED + "Error! See help (-h) option\n")
                self.assertEqual([b for b in r.bus() if b[0] == "wr"], [])

    def test_part_ids_only(self):
        for args in (["-i"], ["-i", "--update", self.agent, self.new]):
            with self.subTest(args=args):
                r, out = self.quorlin2(*args)
                self.assertEqual(out, CONNECTED + "FourPartIDs:0x1D6A:0xC601:0x1D6A:0x0001\n")
                self.assertEqual(r.bus(), [])

    def test_files(self):
        missing = os.path.join(self.dir, "missing.clx")
        for args, text in [
            ([missing], "Error: Failed to open agent CLX file '%s' for reading\n" % missing),
            (["--update", self.agent, missing], "Error: Failed to open image CLX file '%s' for reading\n" % missing),
        ]:
            with self.subTest(args=args):
                r, out = self.quorlin2(*args, code=67)
                self.assertEqual(out, CONNECTED + text)
                self.assertEqual([b for b in r.bus() if b[0] == "wr"], [])


class Reflash(QuorlinCase):
    def test_reflash_leaves_the_image(self):
        self.load_old()
        r, out = self.quorlin2("--reflash", self.agent, self.new)
        self.assertGolden(out, os.path.join("quorlin2", "reflash.txt"))
        self.assertFlashHolds(read(self.new))
        self.assertChipPasses()
        commands = [e for e in self.events(r) if e.startswith("command ")]
        self.assertEqual(commands, ["command 5 argument 0x00000000", "command 5 done",
                                    "command 4 argument 0x%08X" % NEW, "command 4 done"])
        programs = [e for e in self.events(r) if e.startswith("program ")]
        self.assertEqual(programs, ["program 0x%06X 4096 bytes" % (4096 * i) for i in range(NEW // 4096)])


class Update(QuorlinCase):
    def test_update_commits_header0_last(self):
        self.load_old()
        r, out = self.quorlin2("--update", self.agent, self.new)
        self.assertGolden(out, os.path.join("quorlin2", "update.txt"))
        requests = [line for line in out.splitlines() if line.startswith("Request for fragment")]
        self.assertEqual(requests[0], "Request for fragment 0x00001000:0x00001800")
        self.assertEqual(requests[-1], "Request for fragment 0x00000000:0x00001800")
        events = self.events(r)
        self.assertEqual(events[-3:], ["program 0x000000 6144 bytes", "header 0 committed", "command 2 done"])
        # Header 0 is erased before anything else is written.
        first = [e for e in events if e.startswith(("erase", "program"))][0]
        self.assertTrue(first.startswith("erase 0x000000 "), first)
        new = read(self.new)
        self.assertEqual(self.flash()[:len(new)], new)
        self.assertChipPasses()


class Fault(QuorlinCase):
    def test_fault_half_way_and_the_run_that_mends_it(self):
        for mend in ("--recover", "--update"):
            with self.subTest(mend=mend):
                self.load_old()
                self.set("agent.error=5")
                r, out = self.quorlin2("--update", self.agent, self.new, code=1)
                self.assertGolden(out, os.path.join("quorlin2", "update_fault.txt"))
                self.assertIn("command 2 failed: error 4", self.events(r))
                self.assertChipFails(NO_NCB)
                self.set("agent.error=")
                r, out = self.quorlin2(mend, self.agent, self.new)
                self.assertEqual(dump_status(out), (["error:        0"], "Status: Success"))
                self.assertChipPasses()

    def test_recover_without_a_second_header(self):
        r, out = self.quorlin2("--recover", self.agent, self.new, code=1)
        self.assertIn("RECOVER start\nRECOVER finish\nError processing command 1\n", out)
        self.assertEqual(dump_status(out), (["error:        3"], "Status: Failed"))
        self.assertNotIn("Request for fragment", out)


class Requests(QuorlinCase):
    """Requests the tool refuses before it writes anything; the agent asks for them first thing, so the
    flash still holds the old image."""

    def test_refused_requests(self):
        big = os.path.join(self.dir, "big.clx")
        self.clxmake("image", "--key", self.key, "--size", "0x20000", big)
        for request, image, lines in [
            ("0x4000:0x10", self.new, ["Request for fragment 0x00010000:0x00010040",
                                       "Request fragment (0x00010000:0x00010040) is beyond of image data (size: 0x00010000)"]),
            # The end wraps in 32 bits, the offset times four does: both lie far past the image.
            ("0x3FFFFFFF:0x2", self.new, ["Request for fragment 0xfffffffc:0x00000004",
                                          "Request fragment (0xfffffffc:0x00000004) is beyond of image data (size: 0x00010000)"]),
            ("0x40000000:0x1", self.new, ["Request for fragment 0x00000000:0x00000004",
                                          "Request fragment (0x00000000:0x00000004) is beyond of image data (size: 0x00010000)"]),
            ("0xFFFFFFFF:0xFFFFFFFF", self.new, ["Request for fragment 0xfffffffc:0xfffffff8",
                                                 "Request fragment (0xfffffffc:0xfffffff8) is beyond of image data (size: 0x00010000)"]),
            # Within the image, but more than the 64 KiB window holds.
            ("0x0:0x4001", big, ["Request for fragment 0x00000000:0x00010004",
                                 "Request fragment (0x00000000:0x00010004) exceeds the data window"]),
        ]:
            with self.subTest(request=request):
                before = self.load_old()
                self.set("agent.request=1@" + request)
                r, out = self.quorlin2("--update", self.agent, image, code=69)
                self.assertIn("UPDATE start\n" + "\n".join(lines) + "\nUPDATE finish\nError processing command 69\n", out)
                self.assertEqual(dump_status(out), (["error:        0"], "Status: Failed"))
                # Nothing answered the request: no 0x0F08, window, acknowledgement or doorbell write after it.
                asked = max(i for i, line in enumerate(r.trace) if line.startswith("ev boot request"))
                written = [line for line in r.trace[asked:] if line.startswith("wr ")]
                self.assertEqual(written, [])
                self.assertTrue(self.flash() == before, "the flash changed")

    def test_empty_request_is_answered(self):
        self.load_old()
        self.set("agent.request=1@0x10:0")
        r, out = self.quorlin2("--update", self.agent, self.new)
        self.assertIn("UPDATE start\nRequest for fragment 0x00000040:0x00000040\n"
                      "Request for fragment 0x00001000:0x00001800\n", out)
        asked = r.trace.index("ev boot request image 0x00000010:0x00000000 (fw)")
        written = [line for line in r.trace[asked:] if line.startswith("wr ")][:4]
        self.assertEqual(written, ["wr 00000F08 00000001", "wr 00012A4C 00000010", "wr 00012A50 00000000",
                                   "wr 00000E00 00000001"])
        self.assertChipPasses()

    def test_request_of_the_whole_window_is_answered(self):
        """0x4000 dwords fill the 64 KiB window exactly (here with the whole new image): answered, not
        refused. The model's window keeps the first 8 KiB and the rest lands on the firmware areas behind
        it, so the bus shows the answer; the agent asks on and the update ends well."""
        self.load_old()
        self.set("agent.request=1@0x0:0x4000")
        r, out = self.quorlin2("--update", self.agent, self.new)
        self.assertIn("UPDATE start\nRequest for fragment 0x00000000:0x00010000\n"
                      "Request for fragment 0x00001000:0x00001800\n", out)
        asked = r.trace.index("ev boot request image 0x00000000:0x00004000 (fw)")
        written = [line for line in r.trace[asked:] if line.startswith("wr ")][:0x4000 + 4]
        image = read(self.new)
        window = ["wr %08X %08X" % (0x10000 + 4 * k, struct.unpack_from("<I", image, 4 * k)[0])
                  for k in range(0x4000)]
        self.assertEqual(written, ["wr 00000F08 00000001"] + window +
                         ["wr 00012A4C 00000000", "wr 00012A50 00004000", "wr 00000E00 00000001"])
        self.assertChipPasses()

    def test_each_answer_fills_the_window_before_its_acknowledgement(self):
        """Every request of the agent is answered in one order: 0x0F08, the image's words into the
        window, the acknowledgement of offset and length, then the doorbell."""
        self.load_old()
        r, out = self.quorlin2("--update", self.agent, self.new)
        image = read(self.new)
        answered = 0
        command = next(i for i, line in enumerate(r.trace) if line.startswith("ev agent command "))
        for i, line in enumerate(r.trace[command:], command):   # the boot's own requests come before
            m = re.match(r"ev boot request image 0x([0-9A-Fa-f]{8}):0x([0-9A-Fa-f]{8}) \(fw\)$", line)
            if not m:
                continue
            offset, length = int(m.group(1), 16), int(m.group(2), 16)
            writes = []
            for later in r.trace[i + 1:]:
                if later.startswith("wr "):
                    writes.append(later)
                    if later == "wr 00000E00 00000001":
                        break
            window = ["wr %08X %08X" % (0x10000 + 4 * k, struct.unpack_from("<I", image, 4 * (offset + k))[0])
                      for k in range(length)]
            self.assertEqual(writes, ["wr 00000F08 00000001"] + window +
                             ["wr 00012A4C %08X" % offset, "wr 00012A50 %08X" % length, "wr 00000E00 00000001"])
            answered += 1
        self.assertEqual(answered, len([x for x in out.splitlines() if x.startswith("Request for fragment")]))
        self.assertGreater(answered, 1)

    def test_no_image(self):
        r, out = self.quorlin2("--update", self.agent, code=69)
        self.assertIn("UPDATE start\nRequest for fragment 0x00001000:0x00001800\n"
                      "Request fragment (0x00001000:0x00001800) is beyond of image data (size: 0x00000000)\n", out)


class Modes(QuorlinCase):
    def test_erase(self):
        self.load_old()
        r, out = self.quorlin2("--erase", self.agent)
        self.assertGolden(out, os.path.join("quorlin2", "erase.txt"))
        self.assertFlashHolds(b"")
        self.assertChipFails(NO_NCB)

    def test_verbose_traces_the_boot(self):
        self.load_old()
        _, plain = self.quorlin2("--erase", self.agent)
        self.load_old()
        _, verbose = self.quorlin2("-v", "--erase", self.agent)
        head, tail = verbose.split("Success load UpdateAgent\n")
        self.assertEqual(tail, plain.split("Success load UpdateAgent\n")[1])
        self.assertIn("Request for fragment 0x00000000:0x00000400\n", head)
        self.assertGreater(len(head.splitlines()), 20)

    def test_without_a_mode_or_image(self):
        for args, code, golden in [
            ([self.agent, self.new], 72, "no_mode.txt"),
            (["--reflash", self.agent], 65, "reflash_no_image.txt"),
        ]:
            with self.subTest(args=args):
                r, out = self.quorlin2(*args, code=code)
                self.assertGolden(out, os.path.join("quorlin2", golden))
                self.assertEqual([e for e in self.events(r) if e.startswith("command")], [])

    def test_later_mode_wins(self):
        r, out = self.quorlin2("--update", "--erase", self.agent, self.new)
        self.assertIn(BOOTED + "ERASE start\nERASE finish\n", out)
        self.assertNotIn("UPDATE", out)

    def test_not_offered(self):
        for mode, name, bit in [("--update", "UPDATE", 0x08), ("--recover", "RECOVER", 0x10),
                                ("--reflash", "REFLASH", 0x20), ("--erase", "ERASE", 0x40)]:
            with self.subTest(mode=mode):
                self.set("agent.availability=0x%X" % (0x78 & ~bit))
                r, out = self.quorlin2(mode, self.agent, self.new, code=65)
                self.assertIn(BOOTED + "Failed: %s is not supported by FW\nError processing command 65\n\nOSB dump:\n"
                              % name, out)
                self.assertIn("avalability:  0x%08X\n" % (0x78 & ~bit), out)
                self.assertEqual([e for e in self.events(r) if e.startswith("command")], [])

    def test_agent_errors(self):
        for knobs, args, text in [
            (["agent.start.error=3"], ["--erase"], "Error! Output Shared Buffer error code: 3\nWait shared buffer timeout\n"),
            (["agent.start.error=", "agent.error=0"], ["--erase"], "ERASE start\nERASE finish\nError processing command 1\n"),
            (["agent.error=0"], ["--reflash"], "ERASE start\nERASE finish\nError processing command 1\n"),
        ]:
            with self.subTest(knobs=knobs, args=args):
                self.set(*knobs)
                _, out = self.quorlin2(*args, self.agent, self.new, code=1)
                self.assertTrue(out.startswith(CONNECTED + BOOTED + text), out)

    def test_ready_waits_for_the_command_word_cleared(self):
        """An agent that shows ready before it clears the command word left from before the boot: the
        tool rings no command until that word reads 0. The agent clears it at the K-th ready read (0:
        at the first, as 1)."""
        # The state and command words of each readiness poll (the output buffer, then the input buffer),
        # up to the tool's own command; the output buffer read once more after the wait has no pair.
        # Ready after two reads (the model's default); the word left set until the K-th ready read.
        for clear, expected in (("3", [[0, 2], [0, 2], [1, 2], [1, 2], [1, 0], [1]]),
                                ("0", [[0, 2], [0, 2], [1, 0], [1]])):
            with self.subTest(clear=clear):
                self.kvsim("init")
                self.set("reg.0x12000=2", "agent.input.clear=" + clear)
                r, out = self.quorlin2("--erase", self.agent)
                self.assertIn(BOOTED + "ERASE start\nERASE finish\n", out)
                self.assertTrue(out.endswith("\nStatus: Success\n"), out)
                bus = r.bus()
                rung = bus.index(("wr", 0x12000, 5))
                polls = []
                for kind, address, value in bus[:rung]:
                    if kind == "rd" and address == 0x13000:
                        polls.append([value])
                    elif kind == "rd" and address == 0x12000 and polls:
                        polls[-1].append(value)
                self.assertEqual(polls, expected)
                events = self.events(r)
                self.assertLess(events.index("input buffer cleared"), events.index("command 5 argument 0x00000000"))

    def test_agent_not_booted(self):
        junk = os.path.join(self.dir, "junk.clx")
        write(junk, bytes(range(16)))
        _, out = self.quorlin2("--erase", junk, code=69)
        self.assertEqual(out, CONNECTED + "Starting hostboot (requested by user)...\n"
                         "Error: Requested fragment (0x00000400:0x00000800) is beyond image data\n"
                         "Failed load UpdateAgent\n")
