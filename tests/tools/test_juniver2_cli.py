"""juniver2's command line and files as a user meets them: the usage text, refused command lines, INPUT
that cannot be opened or read, and the open mode: without OUTPUT the file is opened for writing too, so a
read-only INPUT is refused even for -i, while with OUTPUT it is only read."""
import os
import stat
import subprocess
import unittest

from clxtest import ClxCase, read
from kvtest import BIN, GOLDEN


class CommandLine(ClxCase):
    def test_help(self):
        kernel = subprocess.run(["uname", "-r"], capture_output=True, text=True, check=True).stdout.strip()
        for args in (["-h"], ["--help"], ["-help"], ["-i", "-h", "a", "b", "c"], ["-h", "-x"]):
            with self.subTest(args=args):
                _, out = self.juniver2(*args)
                first, rest = out.split("\n", 1)
                self.assertEqual(first, "Built on kernel: " + kernel)
                self.assertGolden(rest, os.path.join("juniver2", "usage.txt"))

    def test_refused_command_lines(self):
        program = os.path.join(BIN, "juniver2")
        for args, text, diagnostic in [
            (["a", "b", "c"], "%s: unrecognized argument 'c'\n" % program, None),
            (["-i", "a", "b", "c", "d"], "%s: unrecognized argument 'c'\n" % program, None),
            (["-x", "a"], "", "'-x'"),
            (["--input"], "", "'--input'"),
            (["-help=1"], "", "doesn't allow an argument"),
        ]:
            with self.subTest(args=args):
                r, out = self.juniver2(*args, code=1)
                self.assertEqual(out, text)
                if diagnostic:
                    self.assertIn(diagnostic, r.err)

    def test_input_not_there(self):
        missing = os.path.join(self.dir, "missing.clx")
        for args, name in [([], ""), (["-i"], ""), (["-u", missing], missing), (["-i", missing, "out"], missing)]:
            with self.subTest(args=args):
                _, out = self.juniver2(*args, code=67)
                self.assertEqual(out, "Error: Failed to open file - '%s'\n" % name)

    def test_input_not_a_file(self):
        _, out = self.juniver2("-i", self.dir, os.path.join(self.dir, "out"), code=67)
        self.assertEqual(out, "Error: Failed to read file - '%s'\n" % self.dir)
        _, out = self.juniver2("-i", self.dir, code=67)   # a folder cannot be opened for writing
        self.assertEqual(out, "Error: Failed to open file - '%s'\n" % self.dir)

    def test_no_flag_reads_and_ends(self):
        _, out = self.juniver2(self.make())
        self.assertEqual(out, "")

    def test_read_only_input(self):
        path = self.make()
        os.chmod(path, 0o444)
        os.chmod(self.dir, 0o755)
        data = read(path)
        output = os.path.join(self.dir, "out.clx")
        # Root writes any file: the runs take an unprivileged user then, as a user of the tool would be.
        prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] if os.geteuid() == 0 else []
        for args, code, text in [(["-i", path], 67, "Error: Failed to open file - '%s'\n" % path),
                                 (["-u", path], 67, "Error: Failed to open file - '%s'\n" % path),
                                 (["-i", path, output], 0, None)]:
            with self.subTest(args=args):
                proc = subprocess.run(prefix + [os.path.join(BIN, "juniver2"), *args], capture_output=True,
                                      text=True, env=self.env())
                self.assertEqual(proc.returncode, code, proc.stdout + proc.stderr)
                if text:
                    self.assertTrue(proc.stdout.endswith("\n\n" + text), proc.stdout)
                else:
                    self.assertIn("secDescSign: [OK]", proc.stdout)
                self.assertEqual(read(path), data)
        self.assertFalse(os.path.exists(output))
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o444)


if __name__ == "__main__":
    unittest.main()
