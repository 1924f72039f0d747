"""The model's state as the tools meet it: one process at a time on the chip, even when the state file
is replaced meanwhile; a burn that the model cannot save ends the run at once and is never reported as
done; a factory reset that cannot be written keeps the old chip, journal and all."""
import os
import resource
import shutil
import signal
import subprocess
import time
import unittest

from efuse_tools import CONNECTED, HeldRun
from kvtest import BIN, USB_STANDIN, waits_for_state_lock
from test_harpent2 import HarpentCase, VERIFIED

UNSAVED = ("kvsim: cannot write the state journal %s.journal: %s; the process ends here, as a change the chip "
           "keeps could not be saved\n")


class OneAtATime(HarpentCase):
    def test_a_state_file_replaced_during_a_run_keeps_the_next_run_waiting(self):
        """The write-back replaces the state file, and so may a person (a copy moved over it): the
        lock does not go with the file, so a second run still waits, and both runs' burns are kept."""
        if not os.path.exists("/proc/locks"):
            self.skipTest("no /proc/locks to see a waiting process")
        before = self.fuses()
        first = HeldRun(self, "harpent2", self.mem("a.mem", 40, 0x21))
        first.read_until("wr 00003340 00000528")   # bit 0 burned, bit 5 requested
        shutil.copy(self.state, self.state + ".copy")
        os.replace(self.state + ".copy", self.state)
        second = subprocess.Popen([os.path.join(BIN, "harpent2"), self.mem("b.mem", 41, 0x3)],
                                  env=self.env(extra={"KVSIM_TRACE": ""}), stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: second.poll() is None and (second.kill(), second.wait()))
        deadline = time.monotonic() + 60
        while not waits_for_state_lock(self.state, second.pid):
            self.assertIsNone(second.poll(), "a second run went on while the first held the chip")
            self.assertLess(time.monotonic(), deadline, "the second run never waited for the chip")
            time.sleep(0.01)

        code, out, err = first.finish()
        self.assertEqual(code, 0, out + err)
        self.assertTrue(out.endswith(VERIFIED), out)
        out, err = second.communicate(timeout=120)
        self.assertEqual(second.returncode, 0, out + err)
        self.assertTrue(out.endswith(VERIFIED), out)
        after = list(before)
        after[40] |= 0x21
        after[41] |= 0x3
        self.assertEqual(self.fuses(), after)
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
