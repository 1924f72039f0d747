"""ostrada2's command line: the help text (its first line names the build host's kernel, masked in
the golden file), and a table of command lines with their exit status and message. Lines refused
while parsing print no banner and never open the device; the others are refused by the action after
the open, and the device is closed all the same."""
import os
import subprocess
import unittest

from kvtest import BIN
from ostrada2case import CONNECTED, Ostrada2Case

PROGRAM = os.path.join(BIN, "ostrada2")

# (arguments, exit status, message) of the lines refused before the device is opened.
PARSE_REFUSALS = [
    (["-rr", "0x10", "-wr", "0x20", "1"], 65, "Error: Can only execute one action at a time\n"),
    (["-i", "-rr", "0x10"], 65, "Error: Can only execute one action at a time\n"),
    (["-rr", "0x10", "-i"], 65, "Error: Can only execute one action at a time\n"),
    (["-rr", "0x20", "5"], 1, "%s: unrecognized argument '5'\n" % PROGRAM),
    (["-wr", "0x20", "5", "6"], 1, "%s: unrecognized argument '6'\n" % PROGRAM),
    (["-d", "PCI", "stray"], 1, "%s: unrecognized argument 'stray'\n" % PROGRAM),
    (["-wr", "0x20", "5x"], 61, "Error: Failed to parse value - '5x'\n"),
    (["-wr", "0x20", ""], 61, "Error: Failed to parse value - ''\n"),
    (["-wr", "0x20", "0x100000000"], 61, "Error: Failed to parse value - '0x100000000'\n"),
    (["-wr", "0x20", " -1"], 61, "Error: Failed to parse value - ' -1'\n"),
    (["-wr64", "0x100", "0x10000000000000000"], 61, "Error: Failed to parse value - '0x10000000000000000'\n"),
    (["-rm", "0x1000", "0x100000004"], 61, "Error: Failed to parse value - '0x100000004'\n"),
    (["-dev_id", "-5", "-rr", "0x10"], 61, "Error: Failed to parse DEV ID - '-5'\n"),
    (["-dev_id", "0x80000000", "-rr", "0x10"], 61, "Error: Failed to parse DEV ID - '0x80000000'\n"),
    (["-phy_id", "7x", "-rpr", "1.2"], 61, "Error: Failed to parse PHY ID - '7x'\n"),
    (["-phy_id", "", "-rpr", "1.2"], 61, "Error: Failed to parse PHY ID - ''\n"),
    (["-t", "foo", "-rr", "0x10"], 1, "Error: Unrecognized HW Interface type - 'foo'\n"),
    (["-t", "Pci", "-rr", "0x10"], 1, "Error: Unrecognized HW Interface type - 'Pci'\n"),
    # The option parser's own message goes to standard error.
    (["-rr"], 1, ""),
    (["-bogus"], 1, ""),
    (["-wr", "0x20", "-1"], 1, ""),
]

# (arguments, exit status, message) of the lines refused by the action, after the open.
ACTION_REFUSALS = [
    (["-wr", "0x20"], 65, "Error: To write MAC register, value must be specified\n"),
    (["-wr64", "0x100"], 65, "Error: To write MAC register, value must be specified\n"),
    (["-wpr", "1.0x84"], 65, "Error: To write PHY register, value must be specified\n"),
    (["-wmsm", "0x100"], 65, "Error: To write MSM register, value must be specified\n"),
    (["-wnmsm", "0x4"], 65, "Error: To write NCSI MSM register, value must be specified\n"),
    (["-wr", "bad", "1"], 61, "Error: Failed to parse MAC register: bad\n"),
    (["-rr", "0x5000."], 61, "Error: Failed to parse MAC register: 0x5000.\n"),
    (["-rr", "0x5000.32"], 61, "Error: Failed to parse MAC register: 0x5000.32\n"),
    (["-rr64", "0x5000.64"], 61, "Error: Failed to parse MAC register: 0x5000.64\n"),
    (["-rmsm", "0x400"], 61, "Error: Failed to parse MSM register: 0x400\n"),
    (["-rmsm", "0x3FC:0x400"], 61, "Error: Failed to parse MSM register: 0x3FC:0x400\n"),
    (["-wmsm", "0x102", "1"], 61, "Error: Failed to parse MSM register: 0x102\n"),
    (["-rnmsm", "0x1000"], 61, "Error: Failed to parse NCSI MSM register: 0x1000\n"),
    (["-rpr", "0x20.1"], 61, "Error: Failed to parse PHY register '0x20.1'\n"),
    (["-rpr", "1.0x10000"], 61, "Error: Failed to parse PHY register '1.0x10000'\n"),
    (["-rpr", "1E.0x20"], 61, "Error: Failed to parse PHY register '1E.0x20'\n"),
    (["-wr", "0x20.3:0", "0x10"], 61, "Error: Failed to parse value - '0x10'\n"),
    (["-wr64", "0x100.35:32", "0x10"], 61, "Error: Failed to parse value - '0x10'\n"),
    (["-wmsm", "0x100.0", "2"], 61, "Error: Failed to parse value - '2'\n"),
    (["-wpr", "1.0x84", "0x10000"], 61, "Error: Failed to parse value - '0x10000'\n"),
    (["-wpr", "1.0x84.15:13", "8"], 61, "Error: Failed to parse value - '8'\n"),
    (["-rr", "0x1C:0x10"], 65, "Error: Can't iterate from 0x1C to 0x10\n"),
    (["-rr64", "0x110:0x100"], 65, "Error: Can't iterate from 0x110 to 0x100\n"),
    (["-rmsm", "0x108:0x100"], 65, "Error: Can't iterate from 0x108 to 0x100\n"),
    (["-rpr", "1.5:1.2"], 65, "Error: Can't iterate from 0x5 to 0x2\n"),
    (["-rpr", "1.2:3.5"], 65, "Error: Can't iterate over different MMDs: 1.2:3.5\n"),
    (["-rpr", "3.5:1.2"], 65, "Error: Can't iterate over different MMDs: 3.5:1.2\n"),
    (["-rm", "0", "4"], 65, "Error: Address must be specified\n"),
    (["-rm", "0x1000", "0"], 65, "Error: Size must be greater than 0\n"),
    (["-rpm", "0x1000", "0"], 65, "Error: Size must be greater than 0\n"),
    (["-rm", "abc"], 61, "Error: Failed to parse address - 'abc'\n"),
    (["-rm", "0x100000000"], 61, "Error: Failed to parse address - '0x100000000'\n"),
    (["-rpm", "0x10 "], 61, "Error: Failed to parse address - '0x10 '\n"),
    # A SIZE whose rounding wraps, or a block that runs past the top of the address space.
    (["-rm", "0x1000", "0xFFFFFFFE"], 61, "Error: Failed to parse value - '0xFFFFFFFE'\n"),
    (["-rm", "0x7FFFFFF0", "0x80000020"], 61, "Error: Failed to parse value - '0x80000020'\n"),
    (["-rpm", "0xFFFFFFF0", "0x11"], 61, "Error: Failed to parse value - '0x11'\n"),
    (["-rpm", "0xFFFFFFFE"], 61, "Error: Failed to parse address - '0xFFFFFFFE'\n"),
]


class CommandLine(Ostrada2Case):
    def test_help_text(self):
        kernel = subprocess.run(["uname", "-r"], capture_output=True, text=True, check=True).stdout.strip()
        for args in ([], ["-h"], ["-help"], ["--help"], ["-d", "PCI"], ["-exit"], ["-rr", "0x10", "-exit"],
                     ["-rr", "0x10", "-h", "-bogus"]):
            with self.subTest(args=args):
                r, out = self.ostrada2(*args, banner=False, opened=False)
                first, _, rest = out.partition("\n")
                self.assertEqual(first, "Built on kernel: " + kernel)
                self.assertGolden("Built on kernel: <uname -r>\n" + rest, "ostrada2/help.txt")

    def test_refused_while_parsing(self):
        for args, code, message in PARSE_REFUSALS:
            with self.subTest(args=args):
                r, out = self.ostrada2(*args, code=code, banner=False, opened=False)
                self.assertEqual(out, message)
                if message == "":
                    self.assertNotEqual(r.err, "")

    def test_refused_by_the_action(self):
        for args, code, message in ACTION_REFUSALS:
            with self.subTest(args=args):
                r, out = self.ostrada2(*args, code=code)
                self.assertEqual(out, CONNECTED + message)
                # Nothing accessed but the PHY probe of the PHY actions (MDIO master and its semaphore).
                self.assertEqual([a for _, a, _ in r.bus() if not (0x280 <= a <= 0x290 or a == 0x3A0)], [])

    def test_failed_open_is_closed_and_gives_its_status(self):
        self.kvsim("set", "fail.HW_OpenAdapter=5:no such adapter")
        self.clear_trace()
        r = self.run_prog("ostrada2", "-rr", "0x10")
        self.assertEqual((r.code, r.out), (5, "ostrada2 %s\n\nError: Failed to open device - no such adapter\n"
                                           % r.out.split()[1]))
        self.assertEqual(r.trace[-1], "call HW_Close")
        self.assertEqual(r.bus(), [])


if __name__ == "__main__":
    unittest.main()
