"""The model's state as the tools meet it: one process at a time on the chip, even when the state file
is replaced meanwhile; a burn that the model cannot save ends the run at once and is never reported as
done; a factory reset that cannot be written keeps the old chip, journal and all."""
import os
import resource
import shutil
import signal
import subprocess
import unittest

from efuse_tools import CONNECTED, HeldRun
from kvtest import BIN, USB_STANDIN, WAITING, written_so_far
from test_harpent2 import HarpentCase, VERIFIED

UNSAVED = ("kvsim: cannot write the state journal %s.journal: %s; the process ends here, as a change the chip "
           "keeps could not be saved\n")
REPLACED = ("kvsim: the state journal %s.journal was removed or replaced while this process held the chip; the "
            "process ends here without writing the state back, as another process may have taken the chip\n")


class OneAtATime(HarpentCase):
    """A first harpent2 run holds the chip in the middle of a burn of fuse 40 (its trace unread) while
    something happens, and a second burns fuse 41."""

    def setUp(self):
        super().setUp()
        if not os.path.exists("/proc/locks"):
            self.skipTest("no /proc/locks to see a waiting process")
        self.before = self.fuses()

    def hold_first(self, state=None):
        first = HeldRun(self, "harpent2", self.mem("a.mem", 40, 0x21), env={"KVSIM_STATE": state or self.state})
        first.read_until("wr 00003340 00000528")   # bit 0 burned, bit 5 requested
        return first

    def start_second(self, state=None):
        return self.spawn([os.path.join(BIN, "harpent2"), self.mem("b.mem", 41, 0x3)],
                          env=self.env(extra={"KVSIM_TRACE": "", "KVSIM_STATE": state or self.state}),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def assertBurns(self, first, second):
        """Both runs verified their burns, in turn, and the chip keeps both. Returns the standard error
        of each (the second's from where the test last read it)."""
        code, out, first_err = first.finish()
        self.assertEqual(code, 0, out + first_err)
        self.assertTrue(out.endswith(VERIFIED), out)
        out, second_err = second.communicate(timeout=120)
        self.assertEqual(second.returncode, 0, out + second_err)
        self.assertTrue(out.endswith(VERIFIED), out)
        self.assertEqual(self.fuses(), self.burned(40, 41))
        self.assertEqual(self.power(), "0x01000001\n")
        return first_err, second_err

    def burned(self, *fuses):
        after = list(self.before)
        for fuse, bits in ((40, 0x21), (41, 0x3)):
            if fuse in fuses:
                after[fuse] |= bits
        return after

    def test_a_run_that_waits_says_so(self):
        """A run that finds the chip held says so on standard error before it waits, naming the journal,
        and only once; the run that took the chip at once says nothing of it. The tool hears it from
        the model through its stand-in plug-in."""
        first = self.hold_first()
        second = self.start_second()
        self.see_waiting(second)
        waiting = written_so_far(second.stderr)
        self.assertTrue(waiting.endswith(WAITING % self.state), waiting)
        first_err, second_err = self.assertBurns(first, second)
        self.assertNotIn("waiting", first_err)
        self.assertNotIn("waiting", second_err)

    def test_a_state_file_replaced_during_a_run_keeps_the_next_run_waiting(self):
        """The write-back replaces the state file, and so may a person (a copy moved over it): the
        lock does not go with the file, so a second run still waits, and both runs' burns are kept."""
        first = self.hold_first()
        shutil.copy(self.state, self.state + ".copy")
        os.replace(self.state + ".copy", self.state)
        second = self.start_second()
        self.see_waiting(second)
        self.assertBurns(first, second)

    def test_one_chip_through_a_link_and_its_file(self):
        """A symbolic link is one more name of the chip: whichever name each run is given, the second
        waits for the first, and no journal is made beside the link."""
        link = os.path.join(self.dir, "link")
        os.symlink(os.path.basename(self.state), link)
        for first_name, second_name in ((link, self.state), (self.state, link)):
            with self.subTest(first=first_name, second=second_name):
                self.kvsim("init")
                first = self.hold_first(first_name)
                second = self.start_second(second_name)
                self.see_waiting(second)
                _, err = self.assertBurns(first, second)
                self.assertEqual(err.count(WAITING % self.state), 1, err)   # the journal beside the file
                self.assertFalse(os.path.lexists(link + ".journal"))
                self.assertTrue(os.path.islink(link))

    def test_a_journal_removed_while_a_second_run_waits_for_it(self):
        """The second run waits on the journal it opened; removed meanwhile, that journal is no longer
        the lock, so the run waits again on the one at the path, and takes the chip only once the
        first run has written its burns back. It says that it waits once."""
        first = self.hold_first()
        second = self.start_second()
        self.see_waiting(second)
        os.remove(self.state + ".journal")
        _, err = self.assertBurns(first, second)
        self.assertEqual(err.count("kvsim: waiting for the chip"), 1, err)

    def test_a_journal_removed_during_a_run(self):
        """A person removes the journal while the first run holds the chip. With nobody else there, the
        first run makes it anew and writes back as usual. When a second run came meanwhile (it finds
        no lock and runs at once), the first finds another journal at the path before its write-back
        and ends with 3 without writing back: what the second reported is kept."""
        for second_comes in (False, True):
            with self.subTest(second_comes=second_comes):
                self.kvsim("init")
                first = self.hold_first()
                os.remove(self.state + ".journal")
                if not second_comes:
                    code, out, err = first.finish()
                    self.assertEqual(code, 0, out + err)
                    self.assertNotIn("kvsim:", err)
                    self.assertTrue(out.endswith(VERIFIED), out)
                    # The journal it made anew stands at the path (before any other run makes one),
                    # emptied by the write-back: the lock of the next run.
                    self.assertTrue(os.path.isfile(self.state + ".journal"))
                    self.assertEqual(os.path.getsize(self.state + ".journal"), 0)
                    self.assertEqual(self.fuses(), self.burned(40))
                    continue
                second = self.start_second()
                out, err = second.communicate(timeout=120)
                self.assertEqual(second.returncode, 0, out + err)
                self.assertTrue(out.endswith(VERIFIED), out)
                code, out, err = first.finish()
                self.assertEqual(code, 3, out + err)
                self.assertEqual(err.splitlines(keepends=True)[-1], REPLACED % self.state)
                self.assertEqual(self.fuses(), self.burned(41))
                self.assertEqual(self.power(), "0x01000001\n")


class SmallFileSystem(HarpentCase):
    def test_a_burn_on_a_full_file_system_ends_the_run(self):
        """With no room for the journal, the power's first change cannot be saved: the run ends there
        with status 3 and never says the burn was done; once there is room again, nothing it did is
        in the chip, and the next run burns."""
        path = self.mem("a.mem", 40, 0x21)
        script = ('cp "$2" "$1/state" && : > "$1/state.journal" && (cat /dev/zero > "$1/fill") 2>/dev/null\n'
                  'KVSIM_STATE="$1/state" "$3/harpent2" -d PCI "$4"; echo "status $?"\n'
                  'rm "$1/fill"; KVSIM_STATE="$1/state" "$3/kvsim" get fuse.40 reg.0x3360\n'
                  'KVSIM_STATE="$1/state" "$3/harpent2" -d PCI "$4" | tail -n 1\n'
                  'KVSIM_STATE="$1/state" "$3/kvsim" get fuse.40 reg.0x3360\n')
        proc, mount = self.in_tmpfs(256 * 1024, script, self.state, BIN, path)
        self.assertIn(UNSAVED % (os.path.join(mount, "state"), "No space left on device"), proc.stderr)
        # The power is the first thing harpent2 changes after the open, before it prints anything more.
        _, after = proc.stdout.split(CONNECTED)
        self.assertEqual(after, "status 3\n0x00000000\n0x01000000\n" + VERIFIED + "0x00000021\n0x01000001\n")

    def test_a_burn_past_a_file_size_limit_ends_the_run(self):
        """A journal line cut short by a file size limit says so, and the run ends at once: the next
        load has every whole line (here the power-down bit cleared) and the next run finishes. The
        model runs in the tool's process on an adapter too (J3: under the stand-in libusb)."""
        path = self.mem("a.mem", 40, 0x21)

        def small_files():   # the power's first line (22 bytes) fits, the ramp flag's line after it does not
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (30, 30))
        for device, env, connected in (((), {}, CONNECTED), (("-d", "FT01:I2C"), USB_STANDIN, "")):
            with self.subTest(device=device):
                self.kvsim("init")
                proc = subprocess.run([os.path.join(BIN, "harpent2"), *device, path],
                                      env=self.env(extra=dict(env, KVSIM_TRACE="")), capture_output=True, text=True,
                                      preexec_fn=small_files, timeout=120)
                self.assertEqual(proc.returncode, 3, proc.stdout + proc.stderr)
                self.assertEqual(proc.stderr.splitlines(keepends=True)[-1],
                                 UNSAVED % (self.state, "short write (8 of 27 bytes)"))
                self.assertTrue(proc.stdout.endswith("\n\n" + connected), proc.stdout)
                self.assertEqual(self.power(), "0x00000000\n")
                r, out = self.harpent2(*device, path, env=env, opened=not device)
                if device:
                    self.assertJ3Closed(r)
                self.assertTrue(out.endswith(VERIFIED), out)
                self.assertEqual(self.fuses()[40], 0x21)
                self.assertEqual(self.power(), "0x01000001\n")

    def test_kvsim_init_on_a_full_file_system_keeps_the_old_chip(self):
        """A run killed during a burn left its burned bits and the power in the journal only; an init
        that cannot write the factory state ends with 3 and leaves that chip whole."""
        self.kvsim("set", "efuse.burn.busy=forever@0x0528")
        run = HeldRun(self, "harpent2", self.mem("a.mem", 40, 0x21))
        run.read_until("wr 00003340 00000528")   # bit 0 burned, bit 5 requested
        run.proc.kill()
        run.finish()
        script = ('cp "$2" "$1/state" && cp "$2.journal" "$1/state.journal" && '
                  '(cat /dev/zero > "$1/fill") 2>/dev/null\n'
                  'KVSIM_STATE="$1/state" "$3/kvsim" init; echo "status $?"\n'
                  'rm "$1/fill"; KVSIM_STATE="$1/state" "$3/kvsim" get fuse.40 reg.0x3360\n'
                  'KVSIM_STATE="$1/state" "$3/kvsim" init; echo "status $?"\n'
                  'KVSIM_STATE="$1/state" "$3/kvsim" get fuse.40 reg.0x3360; cat "$1/state.journal"\n')
        proc, mount = self.in_tmpfs(256 * 1024, script, self.state, BIN)
        self.assertEqual(proc.stderr, "kvsim: cannot write state file %s/state: No space left on device\n" % mount)
        self.assertEqual(proc.stdout, "status 3\n0x00000001\n0x00120001\nstatus 0\n0x00000000\n0x01000000\n")


if __name__ == "__main__":
    unittest.main()
