"""juniver2 -u as a user runs it: every in-range hash becomes OK again (checked with hashlib, apart from
the module), only digest bytes change (a byte-wise diff), OUTPUT leaves INPUT untouched (a new OUTPUT's
mode is 0666 less the umask, a replaced file keeps its own), the file is replaced whole or not at all: a
full disk, a device that refuses the bytes or a folder that cannot take a new file ends with 67 and the
original as it was."""
import hashlib
import os
import stat
import unittest

from clxtest import HEADER, MAC_POINTER, SECDESC, ClxCase, payloads, read, status_lines, word, write


def digest_bytes(data):
    """The offsets of every digest field of the headers present in data."""
    offsets = set()
    for base in (0, HEADER):
        if any(data[base:base + HEADER]):
            for _, at, _, _ in payloads(data, base):
                offsets.update(range(base + at, base + at + 32))
    return offsets


def damaged(data):
    """Every payload, the descriptor and the NCB of both headers changed, so that every digest is stale."""
    for base in (0, HEADER):
        for _, _, start, length in payloads(data, base):
            data[start + length // 2] ^= 0x5A
    data[SECDESC + 0x60] ^= 1
    data[HEADER + 0x90] ^= 1


class Update(ClxCase):
    def assertHashesMatch(self, data):
        """Every in-range digest equals SHA-256 of its range (hashlib, independent of the module)."""
        for base in (0, HEADER):
            for name, at, start, length in payloads(data, base):
                if start + length <= len(data):
                    self.assertEqual(bytes(data[base + at:base + at + 32]),
                                     hashlib.sha256(data[start:start + length]).digest(), "%s @%#x" % (name, base))

    def test_update_to_output(self):
        source = self.make()
        data = read(source)
        damaged(data)
        write(source, data)
        output = os.path.join(self.dir, "out.clx")
        _, out = self.juniver2("-u", source, output)
        self.assertEqual(out, "Openning output file '%s'\n" % output)
        self.assertEqual(read(source), data)
        after = read(output)
        self.assertEqual(len(after), len(data))
        changed = {i for i in range(len(data)) if data[i] != after[i]}
        self.assertTrue(changed)
        self.assertLessEqual(changed, digest_bytes(data))
        self.assertHashesMatch(after)
        # The signatures are not made again: both descriptors changed, so both signatures fail.
        _, shown = self.juniver2("-i", output, os.path.join(self.dir, "unused"))
        for index, line in enumerate(status_lines(shown)):
            self.assertEqual(line, "header %d: ncbHash OK, secDescHash OK, secDescSign INVALID, demotionSign "
                             "INAPPLICABLE, customBlockHash OK, macImageHash OK, phyImageHash OK, pcieSerdesCodeHash "
                             "OK, krSerdesCodeHash OK" % index)

    def test_new_output_takes_the_umask(self):
        """A new OUTPUT is made as an open for writing makes a file: 0666 less the umask (not the 0600 of
        the temporary file it is written through)."""
        source = self.make()
        for mask, mode in [(0o022, 0o644), (0o007, 0o660)]:
            with self.subTest(umask=oct(mask)):
                output = os.path.join(self.dir, "out-%o.clx" % mask)
                old = os.umask(mask)
                try:
                    self.juniver2("-u", source, output)
                finally:
                    os.umask(old)
                self.assertEqual(oct(stat.S_IMODE(os.stat(output).st_mode)), oct(mode))

    def test_update_in_place(self):
        path = self.make("image.clx", size=0x8000)
        os.chmod(path, 0o640)
        data = read(path)
        damaged(data)
        write(path, data)
        _, out = self.juniver2("-u", path)
        self.assertEqual(out, "Openning output file '%s'\n" % path)
        after = read(path)
        self.assertEqual(len(after), len(data))
        self.assertLessEqual({i for i in range(len(data)) if data[i] != after[i]}, digest_bytes(data))
        self.assertHashesMatch(after)
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o640)
        self.assertEqual(sorted(os.listdir(self.dir)), ["image.clx"])   # no temporary file left behind

    def test_update_through_a_link(self):
        path = self.make()
        data = read(path)
        damaged(data)
        write(path, data)
        link = os.path.join(self.dir, "link.clx")
        os.symlink("image.clx", link)
        self.juniver2("-u", link)
        self.assertTrue(os.path.islink(link))
        self.assertHashesMatch(read(path))

    def test_ranges_outside_keep_their_digests(self):
        """A payload past the image end and header 1 absent: those digests and header 1 stay as they were."""
        path = self.make("image.clx", "--no-header1")
        data = read(path)
        data[MAC_POINTER:MAC_POINTER + 4] = (len(data) - 0x10).to_bytes(4, "little")
        write(path, data)
        self.juniver2("-u", path)
        after = read(path)
        self.assertEqual(after[0x1120:0x1140], data[0x1120:0x1140])
        self.assertEqual(after[HEADER:2 * HEADER], bytes(HEADER))
        self.assertNotEqual(after[0:0x20], data[0:0x20])

    def test_display_wins_and_no_flag_does_nothing(self):
        path = self.make()
        data = read(path)
        damaged(data)
        write(path, data)
        _, out = self.juniver2("-i", "-u", path)
        self.assertTrue(out.startswith("Image Header 0 ="))
        self.assertNotIn("Openning", out)
        _, out = self.juniver2(path)
        self.assertEqual(out, "")
        self.assertEqual(read(path), data)

    def test_refused_writes(self):
        path = self.make()
        data = read(path)
        damaged(data)
        write(path, data)
        missing = os.path.join(self.dir, "no", "out.clx")
        for output, message in [("/dev/full", "Error: Failed to write file - '/dev/full'\n"),
                                (missing, "Error: Failed to open file - '%s'\n" % missing),
                                (self.dir, "Error: Failed to open file - '%s'\n" % self.dir)]:
            with self.subTest(output=output):
                _, out = self.juniver2("-u", path, output, code=67)
                self.assertEqual(out, "Openning output file '%s'\n%s" % (output, message))
                self.assertEqual(read(path), data)
        self.assertEqual(sorted(os.listdir(self.dir)), ["image.clx"])

    def test_full_disk_leaves_the_image_as_it_was(self):
        """In place on a file system with room for one copy only: the new copy cannot be written whole."""
        source = self.make()
        data = read(source)
        damaged(data)
        write(source, data)
        # A tmpfs with room for the image and a little more.
        script = ('cp "$2" "$1/image.clx" && "$3" -u "$1/image.clx"; echo "status $?"; '
                  'cmp "$2" "$1/image.clx" && echo same; ls "$1"')
        proc, mount = self.in_tmpfs(len(data) + 4096, script, source,
                                    os.path.join(os.environ.get("KV_BIN_DIR", ""), "juniver2"))
        target = os.path.join(mount, "image.clx")
        self.assertEqual(proc.stdout.split("\n\n", 1)[1],
                         "Openning output file '%s'\nError: Failed to write file - '%s'\nstatus 67\nsame\nimage.clx\n"
                         % (target, target))


if __name__ == "__main__":
    unittest.main()
