"""The fixture folders of the command-line targets that name files, replayed as make check replays
them: each run makes a folder of its own under $TMPDIR, leaves alone what someone else put there,
does not disturb a run beside it, reads its fixtures from its own folder whatever the owner of $TMPDIR
does to the folder's name, fails loudly when it cannot make its files or reach them, and leaves nothing
behind. The replayer's count of inputs is seen although these targets silence standard output.
Likewise fuzz_diag_calls' stand-in revevo tree: each input starts from the tree as the first input
found it (no region an earlier input left, no byte it wrote), and with the plug-in's MDIO engine as a
fresh process has it, so that it prints what it prints alone; a run that cannot set its tree up says
why and leaves none; fuzz_plugin_layer's inputs likewise print what they print alone, and
fuzz_ftdi_mpsse leaves the model state that the environment names alone. The replayer's count starts
a line of its own whatever a target printed last."""
import concurrent.futures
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


# Runs of a replayer in a folder of the check's own.
class Runs(unittest.TestCase):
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

    def assertReplayed(self, status, out, err, count):
        self.assertEqual(status, 0, out + err)
        self.assertEqual(out, "replayed %d inputs\n" % count, err)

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

    # Replays the inputs (paths) with the target: its exit status, standard output and standard error.
    def replay_inputs(self, target, *inputs):
        run = self.start(target, *inputs)
        out, err = run.communicate()
        return run.returncode, out, err

    # What a replay printed on standard output, its count line aside; a line break the replayer puts
    # before that line stays, as the only sign that the last message ended without one.
    def printed(self, replayed, count):
        status, out, err = replayed
        self.assertEqual(status, 0, out + err)
        line = "replayed %d inputs\n" % count
        self.assertTrue(out.endswith(line), out)
        return out[:-len(line)]

    # Every ordered pair of the target's seeds (which must include those named): the second prints after
    # the first what it prints alone, and the first what it prints alone, on standard output and, with
    # errors, on standard error. Each replay is a process of its own, a few at once.
    def assertEachSeedPrintsWhatItPrintsAlone(self, target, named, errors=False):
        seeds = sorted(os.listdir(os.path.join(CORPUS, target)))
        self.assertLessEqual(set(named), set(seeds))
        path = {seed: os.path.join(CORPUS, target, seed) for seed in seeds}
        pairs = [(first, second) for first in seeds for second in seeds]
        with concurrent.futures.ThreadPoolExecutor(max_workers=min(4, os.cpu_count() or 1)) as pool:
            alone = dict(zip(seeds, pool.map(lambda seed: self.replay_inputs(target, path[seed]), seeds)))
            both = dict(zip(pairs, pool.map(lambda pair: self.replay_inputs(target, *(path[seed] for seed in pair)),
                                            pairs)))
        for first, second in pairs:
            with self.subTest(first=first, second=second):
                # A message of the first that ends without a newline ended its line alone, by the
                # replayer's break; before the second's message it runs into that one.
                before, after = self.printed(alone[first], 1), self.printed(alone[second], 1)
                expected = {before + after}
                head = before[:-1]
                if after and before.endswith("\n") and head and not head.endswith("\n"):
                    expected.add(head + after)
                self.assertIn(self.printed(both[first, second], 2), expected)
                if errors:
                    # Standard error is no pipe of the replayer's: the two follow each other as written.
                    self.assertEqual(both[first, second][2], alone[first][2] + alone[second][2])


class FixtureFolders(Runs):
    # A run that ends before its first input, saying why (message: a regular expression of the line
    # after "fuzz fixtures: ").
    def assertEndedAtSetUp(self, status, out, err, message):
        self.assertNotEqual(status, 0)
        self.assertEqual(out, "")
        self.assertRegex(err, "(^|\n)fuzz fixtures: %s\nreplay failed in LLVMFuzzerInitialize\n$" % message)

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

    def test_a_renamed_folder_is_read_and_what_stands_under_its_name_is_left_alone(self):
        # What the owner of TMPDIR puts under the folder's name once they have moved it aside: a link to
        # a folder of their own with a pipe for each fixture (a run that followed it would open one), or
        # an empty folder (which the run's removal of its folder by name would take).
        for target, names in TARGETS.items():
            for planting in ("link", "empty-folder"):
                with self.subTest(target=target, planted=planting):
                    # The run waits on a pipe for its last input, its fixtures made. Meanwhile its folder
                    # is moved aside and something planted under its name; the check puts a pipe in
                    # place of the fixture the last input names in the moved folder, to see that the run
                    # opens that one (the parser then finds the pipe empty or refuses it, either of which
                    # the target accepts).
                    tmp = os.path.join(self.root, "tmp-%s-%s" % (target, planting))
                    os.mkdir(tmp)
                    held = os.path.join(self.root, "held-%s-%s" % (target, planting))
                    os.mkfifo(held)
                    run = self.start(target, os.path.join(CORPUS, target), held, tmpdir=tmp)
                    writer = self.open_when_read(held, run)
                    self.addCleanup(self.release, run, writer)
                    [folder] = os.listdir(tmp)
                    path = os.path.join(tmp, folder)
                    moved = os.path.join(tmp, "moved")
                    os.rename(path, moved)
                    pipes = {}
                    if planting == "link":
                        planted = os.path.join(self.root, "planted-" + target)
                        os.mkdir(planted)
                        for name in names:
                            os.mkfifo(os.path.join(planted, name))
                        os.symlink(planted, path)
                        pipes["the planted folder"] = os.path.join(planted, names[0])
                    else:
                        os.mkdir(path, 0o700)
                        planted_id = os.lstat(path)
                    name = names[0]
                    os.unlink(os.path.join(moved, name))
                    os.mkfifo(os.path.join(moved, name))
                    pipes["its own folder"] = os.path.join(moved, name)

                    writer.write(name.encode())
                    writer.close()
                    opened, fd = self.wait_for_reader(run, pipes)
                    os.close(fd)
                    out, err = run.communicate()

                    self.assertEqual(opened, "its own folder")
                    self.assertReplayed(run.returncode, out, err, corpus_size(target) + 1)
                    # The moved folder stays behind, emptied; what was planted is left as it was.
                    self.assertEqual(sorted(os.listdir(tmp)), sorted([folder, "moved"]))
                    self.assertEqual(os.listdir(moved), [])
                    if planting == "link":
                        self.assertEqual(os.readlink(path), planted)
                        self.assertEqual(sorted(os.listdir(planted)), sorted(names))
                    else:
                        now = os.lstat(path)
                        self.assertEqual((now.st_dev, now.st_ino), (planted_id.st_dev, planted_id.st_ino))
                        self.assertEqual(os.listdir(path), [])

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


# fuzz_diag_calls' tree as the run sees it, and the tree's region folders of each device.
DIAG = "diag_calls"
DIAG_MEM = ("sys/class/revevo/revevo0/mem", "sys/class/revevo/revevo1/mem")
# The files inputs write, as the tree starts: the BARs zeros, the configuration spaces their ids and
# revision.
DIAG_CONFIG = b"\x6a\x1d\x01\xc6" + bytes(4) + b"\x01" + bytes(4096 - 9)
DIAG_WRITTEN = {
    "sys/devices/pci0000:00/0000:01:00.0/config": DIAG_CONFIG,
    "sys/devices/pci0000:00/0000:01:00.0/resource0": bytes(0x80000),
    "sys/devices/pci0000:00/0000:02:00.0/config": DIAG_CONFIG,
    "sys/devices/pci0000:00/0000:02:00.0/resource0": bytes(0x80000),
    "sys/devices/pci0000:00/0000:02:00.0/resource2": bytes(0x1000),
    "sys/devices/pci0000:00/0000:02:00.0/resource5": bytes(0x100),
}


class DiagCallsTree(Runs):
    def setUp(self):
        if os.geteuid() != 0 or shutil.which("unshare") is None:
            self.skipTest("fuzz_diag_calls needs root for its mount namespace")
        super().setUp()

    # The folder of a tree that a run binds over its /sys/class (view: the run's root, /proc/PID/root),
    # found among the places the target makes its trees.
    def tree_of(self, view):
        bound = os.stat(os.path.join(view, "sys/class"))
        for place in ("/dev/shm", "/tmp"):
            for name in os.listdir(place) if os.path.isdir(place) else ():
                tree = os.path.join(place, name)
                try:
                    made = os.stat(os.path.join(tree, "sys/class"))
                except OSError:
                    continue
                if name.startswith("diag-calls-fuzz-") and (made.st_dev, made.st_ino) == (bound.st_dev, bound.st_ino):
                    return tree
        self.fail("no tree of the run's in /dev/shm or /tmp")

    def test_each_input_starts_from_the_tree_as_the_first_found_it(self):
        # Two seeds write a BAR of the first device ("adapters") and the second's configuration space
        # ("config"). The next sets the stand-in driver to refuse every free, allocates two regions on the
        # first device and one on the second and frees one of them: each of its runs leaves three region
        # folders in the tree. Given three times, then the run waits on a pipe for its last input: the
        # tree holds the regions of that seed's last run only, as its first run made them, and no byte that
        # the first two seeds wrote.
        seeds = [os.path.join(CORPUS, DIAG, name) for name in ("adapters", "config", "free_refused")]
        held = os.path.join(self.root, "held")
        os.mkfifo(held)
        run = self.start(DIAG, *seeds, seeds[2], seeds[2], held)
        writer = self.open_when_read(held, run)
        self.addCleanup(self.release, run, writer)
        with open("/proc/%d/task/%d/children" % (run.pid, run.pid), encoding="ascii") as f:
            [replayer] = f.read().split()   # the child that runs the inputs
        view = "/proc/%s/root" % replayer
        regions = {mem: sorted(os.listdir(os.path.join(view, mem)), key=int) for mem in DIAG_MEM}
        self.assertEqual(regions, {DIAG_MEM[0]: ["1", "2"], DIAG_MEM[1]: ["1"]})
        tree = self.tree_of(view)
        for name, content in DIAG_WRITTEN.items():
            with open(os.path.join(tree, name), "rb") as f:
                self.assertTrue(f.read() == content, name)

        writer.close()   # an empty last input
        out, err = run.communicate()
        self.assertReplayed(run.returncode, out, err, 6)
        self.assertFalse(os.path.lexists(tree))

    def test_each_input_prints_what_it_prints_alone(self):
        # Among the seeds, "mdio_without_control" configures every field of the MDIO engine that a read
        # needs but the control field, and "mdio_read_unconfigured" opens adapter 0 and reads its PHY:
        # alone, the engine is incomplete and the read prints nothing. "read_without_restore" describes
        # every field a read needs but the one that puts the control back, and reads: alone, the engine
        # is idle at once, and once the read is done it says that it cannot put the control back.
        # "setup_b_busy" describes the engine's last field only, the second set-up write, as setting the
        # bit that the other's idle field waits to see clear.
        self.assertEachSeedPrintsWhatItPrintsAlone(
            DIAG, {"mdio_without_control", "mdio_read_unconfigured", "setup_b_busy", "read_without_restore"})

    def test_a_run_that_cannot_bind_its_tree_says_why_and_leaves_none(self):
        if shutil.which("setpriv") is None:
            self.skipTest("needs setpriv to run as another user")
        # Run by a user other than root, who cannot make a mount namespace, with /dev/shm and /tmp
        # folders of the check's own, where a tree left behind is seen. The program and its corpus are
        # opened before the binds and run through those descriptors: a checkout under /tmp is out of
        # sight once /tmp is bound over.
        places = {}
        for place in ("shm", "tmp"):
            places[place] = os.path.join(self.root, "run-" + place)
            os.mkdir(places[place])
            os.chown(places[place], 65534, 65534)
        wrapper = ("unshare", "-m", "--propagation", "private", "sh", "-c",
                   'exec 3<"$0" 4<"$1" || exit 98\n'
                   'mount --bind "$CHECK_SHM" /dev/shm && mount --bind "$CHECK_TMP" /tmp || exit 99\n'
                   'exec setpriv --reuid=65534 --regid=65534 --clear-groups /proc/self/fd/3 /proc/self/fd/4')
        status, out, err = self.replay(DIAG, env={"CHECK_SHM": places["shm"], "CHECK_TMP": places["tmp"]},
                                       wrapper=wrapper)
        if status == 99:
            self.skipTest(err.strip())
        self.assertNotEqual(status, 0)
        self.assertEqual(out, "")
        self.assertRegex(err, "(^|\n)diag_calls: no revevo tree \\(cannot make a private mount namespace [^\n]*: "
                              "Operation not permitted\\); run as root\nreplay failed in LLVMFuzzerInitialize\n$")
        self.assertEqual({place: os.listdir(path) for place, path in places.items()}, {"shm": [], "tmp": []})


class FtdiMpsse(Runs):
    def test_a_model_state_named_in_the_environment_is_left_alone(self):
        # A shell set up for kvsim names a state. The target's chip is its own, so the seed that programs
        # the SPI flash over MDIO frames ("flash_program") leaves the state's flash file as it was and adds
        # nothing beside it.
        self.assertIn("flash_program", os.listdir(os.path.join(CORPUS, "ftdi_mpsse")))
        folder = os.path.join(self.root, "model")
        os.mkdir(folder)
        flash = os.path.join(folder, "state.flash")
        erased = b"\xff" * 16
        with open(flash, "wb") as f:
            f.write(erased)
        self.assertReplayed(*self.replay("ftdi_mpsse", env={"KVSIM_STATE": os.path.join(folder, "state")}),
                            corpus_size("ftdi_mpsse"))
        self.assertEqual(os.listdir(folder), ["state.flash"])
        with open(flash, "rb") as f:
            kept = f.read()
        self.assertTrue(kept == erased, "the flash file holds %d bytes, starting %r" % (len(kept), kept[:16]))


class PluginLayer(Runs):
    def test_each_input_prints_what_it_prints_alone(self):
        # "default_phy_set" sets the layer's default PHY; "default_phy_write" writes through the default
        # PHY of 0 adapters, and the layer says on standard error which adapter it did not find.
        self.assertEachSeedPrintsWhatItPrintsAlone("plugin_layer", {"default_phy_set", "default_phy_write"},
                                                   errors=True)


class CountLine(Runs):
    def test_the_count_starts_a_line_of_its_own(self):
        def seeds(target, *names):
            data = b""
            for name in names:
                with open(os.path.join(CORPUS, target, name), "rb") as f:
                    data += f.read()
            return data

        # target, one input, what the replay prints before its count.
        rows = (
            # One input that configures the MDIO engine but its control field, then reads: the engine
            # says, with no newline, that it has no control field; the count goes on the next line.
            (DIAG, seeds(DIAG, "mdio_without_control", "mdio_read_unconfigured"), "Error: No MDIO en control\n"),
            # A message that ends its line: the count right after it.
            ("tcp_name", b"TCP[nocomma]", "Error: Failed to parse TCP device name - 'TCP[nocomma]'\n"),
        )
        for target, data, before in rows:
            with self.subTest(target=target):
                if target == DIAG and (os.geteuid() != 0 or shutil.which("unshare") is None):
                    self.skipTest("fuzz_diag_calls needs root for its mount namespace")
                path = os.path.join(self.root, "input-" + target)
                with open(path, "wb") as f:
                    f.write(data)
                run = self.start(target, path)
                out, err = run.communicate()
                self.assertEqual(run.returncode, 0, out + err)
                self.assertEqual(out, before + "replayed 1 inputs\n")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
