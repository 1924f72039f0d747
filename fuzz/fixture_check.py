"""The fixture folders of the command-line targets that name files, replayed as make check replays
them: each run makes a folder of its own under $TMPDIR, leaves alone what someone else put there,
does not disturb a run beside it, reads its fixtures from its own folder whatever the owner of $TMPDIR
does to the folder's name, fails loudly when it cannot make its files or reach them, and leaves nothing
behind. The replayer's count of inputs is seen although these targets silence standard output."""
import errno
import fcntl
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

BIN = os.environ["KV_FUZZ_BIN_DIR"]
CORPUS = os.environ["KV_FUZZ_CORPUS_DIR"]

# Each target's fixtures, as its corpus names them.
TARGETS = {
    "harpent2_args": ("good.mem", "other.mem", "same.mem", "bad.mem", "good.mask"),
    "pellinor2_args": ("rows.bin", "vddq.bin", "mac.bin", "short.bin"),
}


def corpus_size(target):
    return sum(len(files) for _, _, files in os.walk(os.path.join(CORPUS, target)))


class FixtureFolders(unittest.TestCase):
    def setUp(self):
        holder = tempfile.TemporaryDirectory(prefix="fixture-check-")
        self.addCleanup(holder.cleanup)
        self.root = holder.name
        self.tmp = os.path.join(self.root, "tmp")   # the runs' TMPDIR
        self.work = os.path.join(self.root, "work")   # their working directory
        os.mkdir(self.tmp)
        os.mkdir(self.work)

    # wrapper: a command line that runs the target's command line given after it.
    def start(self, target, *inputs, tmpdir=None, env=None, wrapper=()):
        env = dict(os.environ, TMPDIR=tmpdir or self.tmp, **(env or {}))
        return subprocess.Popen([*wrapper, os.path.join(BIN, "fuzz_" + target), *inputs], env=env, cwd=self.work,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def replay(self, target, tmpdir=None, env=None, wrapper=()):
        run = self.start(target, os.path.join(CORPUS, target), tmpdir=tmpdir, env=env, wrapper=wrapper)
        out, err = run.communicate()
        return run.returncode, out, err

    # A run that ends before its first input, saying why (message: a regular expression of the line
    # after "fuzz fixtures: ").
    def assertEndedAtSetUp(self, status, out, err, message):
        self.assertNotEqual(status, 0)
        self.assertEqual(out, "")
        self.assertRegex(err, "(^|\n)fuzz fixtures: %s\nreplay failed in LLVMFuzzerInitialize\n$" % message)

    def assertReplayed(self, status, out, err, count):
        self.assertEqual(status, 0, out + err)
        self.assertEqual(out, "replayed %d inputs\n" % count, err)

    def test_a_trap_under_the_old_name_is_left_alone_and_nothing_stays(self):
        for target, names in TARGETS.items():
            with self.subTest(target=target):
                victim = os.path.join(self.root, "victim-" + target)
                with open(victim, "w", encoding="ascii") as f:
                    f.write("not a fixture\n")
                trap = os.path.join(self.tmp, "kvfuzz-" + target.split("_")[0])
                os.mkdir(trap)
                for name in names:
                    os.symlink(victim, os.path.join(trap, name))

                self.assertReplayed(*self.replay(target), corpus_size(target))

                with open(victim, encoding="ascii") as f:
                    self.assertEqual(f.read(), "not a fixture\n")
                self.assertEqual(sorted(os.listdir(trap)), sorted(names))
                for name in names:
                    self.assertEqual(os.readlink(os.path.join(trap, name)), victim)
                self.assertEqual(os.listdir(self.tmp), [os.path.basename(trap)])
                os.unlink(victim)
                for name in names:
                    os.unlink(os.path.join(trap, name))
                os.rmdir(trap)

    def test_two_runs_at_once_keep_their_own_folders(self):
        for target, names in TARGETS.items():
            with self.subTest(target=target):
                # The first run replays its corpus, then waits on a pipe for one more input, its
                # fixtures made, while a second run replays the whole corpus beside it.
                held = os.path.join(self.root, "held-" + target)
                os.mkfifo(held)
                first = self.start(target, os.path.join(CORPUS, target), held)
                writer = self.open_when_read(held, first)
                self.addCleanup(self.release, first, writer)

                [folder] = os.listdir(self.tmp)
                self.assertTrue(folder.startswith("kvfuzz-%s." % target.split("_")[0]), folder)
                path = os.path.join(self.tmp, folder)
                self.assertEqual(stat.S_IMODE(os.lstat(path).st_mode), 0o700)
                self.assertEqual(sorted(os.listdir(path)), sorted(names))
                made = {}
                for name in names:
                    self.assertTrue(stat.S_ISREG(os.lstat(os.path.join(path, name)).st_mode), name)
                    with open(os.path.join(path, name), "rb") as f:
                        made[name] = f.read()

                self.assertReplayed(*self.replay(target), corpus_size(target))

                self.assertEqual(os.listdir(self.tmp), [folder])
                for name in names:
                    with open(os.path.join(path, name), "rb") as f:
                        self.assertEqual(f.read(), made[name], name)
                writer.write(names[0].encode())
                writer.close()
                out, err = first.communicate()
                self.assertReplayed(first.returncode, out, err, corpus_size(target) + 1)
                self.assertEqual(os.listdir(self.tmp), [])

    def test_a_renamed_folder_with_a_link_in_its_place_is_not_followed(self):
        for target, names in TARGETS.items():
            with self.subTest(target=target):
                # The run waits on a pipe for its last input, its fixtures made. Meanwhile the owner of
                # TMPDIR moves its folder aside and puts under the folder's name a link to a folder of
                # their own, with a pipe for each fixture; the check puts a pipe in place of the fixture
                # the last input names in the moved folder, to see which of the two the run opens (the
                # parser then finds the pipe empty or refuses it, either of which the target accepts).
                tmp = os.path.join(self.root, "tmp-" + target)
                os.mkdir(tmp)
                held = os.path.join(self.root, "held-" + target)
                os.mkfifo(held)
                run = self.start(target, os.path.join(CORPUS, target), held, tmpdir=tmp)
                writer = self.open_when_read(held, run)
                self.addCleanup(self.release, run, writer)
                [folder] = os.listdir(tmp)
                path = os.path.join(tmp, folder)
                moved = os.path.join(tmp, "moved")
                os.rename(path, moved)
                planted = os.path.join(self.root, "planted-" + target)
                os.mkdir(planted)
                for name in names:
                    os.mkfifo(os.path.join(planted, name))
                os.symlink(planted, path)
                name = names[0]
                os.unlink(os.path.join(moved, name))
                os.mkfifo(os.path.join(moved, name))

                writer.write(name.encode())
                writer.close()
                opened, fd = self.wait_for_reader(run, {"its own folder": os.path.join(moved, name),
                                                        "the planted folder": os.path.join(planted, name)})
                os.close(fd)
                out, err = run.communicate()

                self.assertEqual(opened, "its own folder")
                self.assertReplayed(run.returncode, out, err, corpus_size(target) + 1)
                # The moved folder stays behind, emptied; the link and the planted folder are left alone.
                self.assertEqual(sorted(os.listdir(tmp)), sorted([folder, "moved"]))
                self.assertEqual(os.listdir(moved), [])
                self.assertEqual(os.readlink(path), planted)
                self.assertEqual(sorted(os.listdir(planted)), sorted(names))

    def test_a_folder_that_cannot_be_made_ends_the_run(self):
        missing = os.path.join(self.root, "missing")
        for target in TARGETS:
            with self.subTest(target=target):
                status, out, err = self.replay(target, tmpdir=missing)
                self.assertEndedAtSetUp(status, out, err, re.escape(
                    "cannot make a folder under %s: No such file or directory" % missing))
                self.assertFalse(os.path.exists(missing))

    def test_a_folder_of_another_user_put_in_its_place_ends_the_run(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to give a folder to another user")
        # Between the run's mkdtemp and its open of the folder, a shim moves the folder aside and makes
        # a folder of another user under its name.
        asan = os.environ.get("ASAN_OPTIONS")
        env = {"LD_PRELOAD": os.path.join(BIN, "fuzz_folder_swap.so"), "FOLDER_SWAP_UID": "65534",
               "ASAN_OPTIONS": (asan + ":" if asan else "") + "verify_asan_link_order=0"}
        for target in TARGETS:
            with self.subTest(target=target):
                tmp = os.path.join(self.root, "tmp-" + target)
                os.mkdir(tmp)
                status, out, err = self.replay(target, tmpdir=tmp, env=env)
                folder = "%s/kvfuzz-%s\\.[^/]+" % (re.escape(tmp), target.split("_")[0])
                self.assertEndedAtSetUp(status, out, err, "cannot use the folder %s: another user owns it" % folder)
                # Nothing was made in either folder, and the other user's is left alone.
                [theirs, moved] = sorted(os.listdir(tmp))
                self.assertEqual(moved, theirs + ".moved")
                self.assertEqual(os.lstat(os.path.join(tmp, theirs)).st_uid, 65534)
                self.assertEqual(os.listdir(os.path.join(tmp, theirs)), [])
                self.assertEqual(os.listdir(os.path.join(tmp, moved)), [])

    def test_fixtures_out_of_reach_through_proc_end_the_run(self):
        if os.geteuid() != 0 or shutil.which("unshare") is None:
            self.skipTest("needs root for a private mount namespace")
        # /proc hidden under an empty tmpfs in a mount namespace of the run's own.
        wrapper = ("unshare", "-m", "--propagation", "private", "sh", "-c",
                   'mount -t tmpfs tmpfs /proc || exit 99\nexec "$0" "$@"')
        for target, names in TARGETS.items():
            with self.subTest(target=target):
                status, out, err = self.replay(target, wrapper=wrapper)
                if status == 99:
                    self.skipTest(err.strip())
                fixture = "/proc/self/fd/[0-9]+/" + re.escape(names[0])
                self.assertEndedAtSetUp(status, out, err, "cannot open %s: No such file or directory" % fixture)
                self.assertEqual(os.listdir(self.tmp), [])

    # Lets a held run that a failed check left waiting go on to its end (an empty last input), so that
    # it removes its folder; a kill would end the replayer but not the child that holds the pipe.
    @staticmethod
    def release(run, writer):
        writer.close()
        run.communicate()

    # Opens for writing the first of the pipes (label: path) that the run opens for reading, or fails if
    # the run ends first; returns its label and the descriptor.
    def wait_for_reader(self, run, pipes):
        while True:
            for label, fifo in pipes.items():
                try:
                    fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
                except OSError as e:
                    if e.errno != errno.ENXIO:
                        raise
                    continue
                fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) & ~os.O_NONBLOCK)
                return label, fd
            if run.poll() is not None:
                out, err = run.communicate()
                self.fail("the run ended before it opened %s: %s%s" % (" or ".join(pipes), out, err))
            time.sleep(0.01)

    # Opens the pipe for writing once the run reads it, or fails if the run ends first.
    def open_when_read(self, fifo, run):
        _, fd = self.wait_for_reader(run, {"its last input": fifo})
        return os.fdopen(fd, "wb", buffering=0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
