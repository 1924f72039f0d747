"""clxmake, the test image maker, as a user meets it: its usage text names every command and option,
a command line it cannot use shows that text on standard error with status 2, and what the text
promises holds (the same bytes on every run, a seal of an unchanged image changes nothing)."""
import os
import unittest

from clxtest import ClxCase


class CommandLine(ClxCase):
    def usage(self):
        r = self.run_prog("clxmake", "-h")
        self.assertEqual((r.code, r.err), (0, ""))
        return r.out

    def test_help_names_every_command_and_option(self):
        text = self.usage()
        self.assertEqual(self.run_prog("clxmake", "--help").out, text)
        self.assertTrue(text.startswith("Usage: clxmake key KEY.der\n"), text)
        for word in ("clxmake image [OPTIONS] OUT.clx", "clxmake seal [--key KEY.der] IMAGE.clx", "--size N",
                     "--no-header1", "--relaxed", "--custom-length N", "--demotion", "--agent", "--key KEY.der",
                     "--modulus FILE --signature FILE", "--mask FILE"):
            with self.subTest(word=word):
                self.assertIn(word, text)

    def test_refused_command_lines_show_the_usage(self):
        text = self.usage()
        for args in ([], ["key"], ["key", "a", "b"], ["image"], ["image", "--size"], ["image", "--bogus", "x.clx"],
                     ["image", "a.clx", "b.clx"], ["seal"], ["seal", "--nokey", "k", "i.clx"], ["make", "x"],
                     ["-h", "key"]):
            with self.subTest(args=args):
                r = self.run_prog("clxmake", *args)
                self.assertEqual((r.code, r.out, r.err), (2, "", text))

    def test_what_the_usage_promises(self):
        first = os.path.join(self.dir, "first.clx")
        second = os.path.join(self.dir, "second.clx")
        mask = os.path.join(self.dir, "key.mask")
        self.clxmake("image", "--size", "0x4000", "--agent", "--mask", mask, first)
        self.clxmake("image", "--size", "0x4000", "--agent", second)
        with open(first, "rb") as f:
            made = f.read()
        with open(second, "rb") as f:
            self.assertEqual(f.read(), made)
        self.assertEqual(len(made), 0x4000)
        with open(mask) as f:
            self.assertEqual(len(f.read().splitlines()), 192)
        self.clxmake("seal", first)
        with open(first, "rb") as f:
            self.assertEqual(f.read(), made)


if __name__ == "__main__":
    unittest.main()
