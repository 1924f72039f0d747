"""The fixture folders of the command-line targets that name files, replayed as make check replays
them: each run makes a folder of its own under $TMPDIR, leaves alone what someone else put there,
does not disturb a run beside it, fails loudly when it cannot make its files, and leaves nothing
behind. The replayer's count of inputs is seen although these targets silence standard output."""
import errno
import fcntl
import os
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

    def start(self, target, *inputs, tmpdir=None):
        env = dict(os.environ, TMPDIR=tmpdir or self.tmp)
        return subprocess.Popen([os.path.join(BIN, "fuzz_" + target), *inputs], env=env, cwd=self.work,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def replay(self, target, tmpdir=None):
        run = self.start(target, os.path.join(CORPUS, target), tmpdir=tmpdir)
        out, err = run.communicate()
        return run.returncode, out, err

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

    def test_a_folder_that_cannot_be_made_ends_the_run(self):
        missing = os.path.join(self.root, "missing")
        for target in TARGETS:
            with self.subTest(target=target):
                status, out, err = self.replay(target, tmpdir=missing)
                self.assertNotEqual(status, 0)
                self.assertEqual(out, "")
                self.assertIn("fuzz fixtures: cannot make a folder under %s: No such file or directory\n" % missing, err)
                self.assertIn("replay failed on input %s/" % os.path.join(CORPUS, target), err)
                self.assertFalse(os.path.exists(missing))

    # Lets a held run that a failed check left waiting go on to its end (an empty last input), so that
    # it removes its folder; a kill would end the replayer but not the child that holds the pipe.
    @staticmethod
    def release(run, writer):
        writer.close()
        run.communicate()

    # Opens the pipe for writing once the run reads it, or fails if the run ends first.
    def open_when_read(self, fifo, run):
        while True:
            try:
                fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
            except OSError as e:
                if e.errno != errno.ENXIO:
                    raise
                if run.poll() is not None:
                    out, err = run.communicate()
                    self.fail("the run ended before its last input: %s%s" % (out, err))
                time.sleep(0.01)
                continue
            fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) & ~os.O_NONBLOCK)
            return os.fdopen(fd, "wb", buffering=0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
