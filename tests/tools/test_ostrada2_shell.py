"""ostrada2's shell with its lines piped on standard input: each line's output equals the one-shot
run's output without the banner, the words a line may start with, the lines that are refused, and
the end of the input ending the shell with status 0 and the device closed."""
import unittest

from ostrada2case import CONNECTED, Ostrada2Case

HELP_LINE = "Interface is the same as ostrada2 CLI. Run 'ostrada2 -h' in separate console for more details.\n"

# Shell lines and the command line each stands for.
LINES = [
    ("rr 0x10:0x18", ["-rr", "0x10:0x18"]),
    ("-rr 0x10", ["-rr", "0x10"]),
    ("  rrh\t0x14  ", ["-rrh", "0x14"]),
    ("\arr\a\a0x1C", ["-rr", "0x1C"]),     # BEL separates words as blanks do
    ("rr64 0x100", ["-rr64", "0x100"]),
    ("rpr 1.0x8:1.0xA", ["-rpr", "1.0x8:1.0xA"]),
    ("rmsm 0x100", ["-rmsm", "0x100"]),
    ("rnmsm 0x0", ["-rnmsm", "0x0"]),
    ("rm 0x1FB10000 8", ["-rm", "0x1FB10000", "8"]),
    ("rmh 0x1FB10000 8", ["-rmh", "0x1FB10000", "8"]),
    ("rpm 0x3FFE0240 16", ["-rpm", "0x3FFE0240", "16"]),
    ("wr 0x30.7:4 5", ["-wr", "0x30.7:4", "5"]),
    ("rr 0x1C:0x10", ["-rr", "0x1C:0x10"]),
    ("wr 0x30 5x", ["-wr", "0x30", "5x"]),
    ("wr 0x30", ["-wr", "0x30"]),
]


class Shell(Ostrada2Case):
    def shell(self, text, *args):
        """Runs ostrada2 -i with text on standard input; its output after the banner and the open."""
        r, out = self.ostrada2(*args, "-i", stdin=text)
        self.assertTrue(out.startswith(CONNECTED), out)
        return r, out[len(CONNECTED):]

    def one_shot(self, args):
        self.kvsim("init")
        r = self.run_prog("ostrada2", *args)
        out = r.out
        if out.startswith("ostrada2 "):
            out = out.split("\n\n", 1)[1]   # the banner
        # A line refused while parsing prints its message alone; the others follow the open.
        return out[len(CONNECTED):] if out.startswith(CONNECTED) else out

    def test_each_line_prints_what_the_command_line_prints(self):
        expected = "".join(self.one_shot(args) for _, args in LINES)
        self.kvsim("init")
        r, out = self.shell("".join(line + "\n" for line, _ in LINES))
        self.assertEqual(out, expected)

    def test_empty_lines_do_nothing(self):
        r, out = self.shell("\n   \n\t\n")
        self.assertEqual(out, "")

    def test_help(self):
        for line in ("help", "-h", "h", "-help", "he"):
            with self.subTest(line=line):
                r, out = self.shell(line + "\n")
                self.assertEqual(out, HELP_LINE)

    def test_exit_and_its_abbreviations_end_the_shell(self):
        for line in ("exit", "-exit", "ex", "e", "rr 0x10 -exit"):
            with self.subTest(line=line):
                self.kvsim("init")
                r, out = self.shell(line + "\nwr 0x30 5\n")
                self.assertEqual(out, "")
                self.assertNotIn(("wr", 0x30, 5), r.bus())

    def test_refused_lines_leave_the_shell_running(self):
        # (line, output); the option parser's own messages go to standard error.
        cases = [
            ("rr 0x10 wr 0x10 1", "ostrada2: unrecognized argument 'wr'\n"),
            ("i", ""),
            ("t PCI", ""),
            ("d", ""),
            ("bogus 1", ""),
            ("rr 0x10 -rr 0x14", "Error: Can only execute one action at a time\n"),
            ("dev_id 7x", "Error: Failed to parse DEV ID - '7x'\n"),
        ]
        for line, message in cases:
            with self.subTest(line=line):
                self.kvsim("init")
                r, out = self.shell(line + "\nrr 0x10\n")
                self.assertEqual(out, message + self.one_shot(["-rr", "0x10"]))
                self.assertEqual([a for k, a, _ in r.bus() if k == "wr" and a == 0x10], [])

    def test_dev_id_and_phy_id_are_settled_at_start(self):
        r, out = self.shell("d 0x22\n-dev_id 0x22 -rr 0x10\nphy_id 5 -rpr 1.2\n", "-dev_id", "0x79")
        selectors = {c.split()[2] for c in r.calls() if c.startswith("HW_Read32 ")}
        self.assertEqual(selectors, {"0x79"})
        self.assertEqual(out.count("Register PHY 0 0x01.0x0002"), 1)

    def test_phy_lines_reach_the_phy_found_at_start(self):
        # The PHY answers at address 3: the shell probes for it before the first line, as the command
        # line does before its PHY action.
        for line, args, action in (
                ("rpr 1.2", ["-rpr", "1.2"], ["address 01.0002 @3", "read 01.0002 @3 = 0000"]),
                ("wpr 1.0x10 0x55", ["-wpr", "1.0x10", "0x55"], ["address 01.0010 @3", "write 01.0010 @3 = 0055"])):
            with self.subTest(line=line):
                self.kvsim("init")
                self.kvsim("set", "phy.address=3")
                expected = self.run_prog("ostrada2", *args).out.split("\n\n", 1)[1][len(CONNECTED):]
                self.kvsim("init")
                self.kvsim("set", "phy.address=3")
                r, out = self.shell(line + "\n")
                self.assertEqual(out, expected)
                probe = []
                for address in range(3):
                    probe += ["address 01.0008 @%d" % address, "read 01.0008 @%d = FFFF, no PHY" % address]
                probe += ["address 01.0008 @3", "read 01.0008 @3 = B301"]
                self.assertEqual(self.events(r, "mdio"), probe + action)

    def test_long_line_of_many_words(self):
        # More words than the first slots of the word array.
        words = "-dev_id 1 " * 70 + "-rr 0x10"
        r, out = self.shell(words[1:] + "\n")
        self.assertEqual(out, self.one_shot(["-rr", "0x10"]))


if __name__ == "__main__":
    unittest.main()
