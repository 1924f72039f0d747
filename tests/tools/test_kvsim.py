"""kvsim: setting up and inspecting the model's state and trace from the shell."""
import fcntl
import os
import resource
import signal
import subprocess
import unittest

from kvtest import BIN, GOLDEN, WAITING, ToolCase, written_so_far

# The factory chip's state as kvsim init writes it; a change of the factory chip shows here.
with open(os.path.join(GOLDEN, "kvsim_factory_state.txt"), encoding="utf-8") as _f:
    FACTORY_STATE = _f.read()

COMMANDS = ["init", "get NAME...", "set NAME=VALUE...", "load-cfg FILE", "dump-cfg", "load-flash FILE",
            "dump-flash FILE [SIZE]", "dump", "dump-fuses", "boot-image FILE", "boot-iti FILE", "trace [--clear]"]


def config_bytes(state_text):
    """The 4096 bytes of configuration space that a state text describes."""
    space = bytearray(4096)
    for line in state_text.splitlines():
        if line.startswith("cfg "):
            _, offset, value = line.split()
            space[int(offset, 16):int(offset, 16) + 4] = int(value, 16).to_bytes(4, "little")
    return bytes(space)


def dump_cfg_text(space):
    return "".join("%03x: %s\n" % (o, " ".join("%02x" % b for b in space[o:o + 16]))
                   for o in range(0, 4096, 16))


class KvsimCase(ToolCase):
    def assertStateAdds(self, lines):
        """The state is the factory state with exactly these lines added (the file keeps its own order)."""
        state = self.state_text().splitlines()
        factory = FACTORY_STATE.splitlines()
        self.assertEqual(sorted(set(state) - set(factory)), sorted(lines.splitlines()))
        self.assertEqual(sorted(set(factory) - set(state)), [])
        self.assertEqual(len(state), len(set(state)))

    def state_text(self):
        with open(self.state, encoding="utf-8") as f:
            return f.read()

    def write_state(self, text):
        with open(self.state, "w", encoding="utf-8") as f:
            f.write(text)

    def write_file(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def assertFails(self, args, message, env=None):
        """kvsim args ends with status 1 and the one-line message, leaving the state as it was."""
        before = self.state_text() if os.path.exists(self.state) else None
        r = self.run_prog("kvsim", *args, env=env)
        self.assertEqual((r.code, r.out), (1, message + "\n"), args)
        after = self.state_text() if os.path.exists(self.state) else None
        self.assertEqual(after, before, args)


class Usage(KvsimCase):
    def test_no_or_unknown_command_prints_usage(self):
        for args, first in [((), None), (("frob",), 'kvsim: unknown command "frob"')]:
            with self.subTest(args=args):
                r = self.run_prog("kvsim", *args)
                self.assertEqual(r.code, 1)
                lines = r.out.splitlines()
                if first:
                    self.assertEqual(lines.pop(0), first)
                self.assertEqual(lines[0], "usage: kvsim COMMAND [ARGUMENT...]")
                listed = [line.split("  ")[1].strip() for line in lines if line.startswith("  ")]
                self.assertEqual(listed, COMMANDS)
        self.assertFalse(os.path.exists(self.state))

    def test_help_is_not_an_error(self):
        r = self.run_prog("kvsim", "--help")
        self.assertEqual(r.code, 0)
        self.assertTrue(r.out.startswith("usage: kvsim COMMAND"))

    def test_wrong_argument_counts(self):
        cases = [
            (("init", "x"), "kvsim: usage: kvsim init"),
            (("get",), "kvsim: usage: kvsim get NAME..."),
            (("set",), "kvsim: usage: kvsim set NAME=VALUE..."),
            (("load-cfg",), "kvsim: usage: kvsim load-cfg FILE"),
            (("load-cfg", "a", "b"), "kvsim: usage: kvsim load-cfg FILE"),
            (("dump-cfg", "x"), "kvsim: usage: kvsim dump-cfg"),
            (("load-flash",), "kvsim: usage: kvsim load-flash FILE"),
            (("dump-flash",), "kvsim: usage: kvsim dump-flash FILE [SIZE]"),
            (("dump", "x"), "kvsim: usage: kvsim dump"),
            (("trace", "--clean"), "kvsim: usage: kvsim trace [--clear]"),
            (("trace", "--clear", "x"), "kvsim: usage: kvsim trace [--clear]"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.assertFails(args, message)


class Init(KvsimCase):
    def test_writes_the_factory_state(self):
        self.kvsim("set", "reg.0x3A0=1", "x=y")
        r = self.kvsim("init")
        self.assertEqual(r.out, "")
        self.assertEqual(self.state_text(), FACTORY_STATE)

    def test_replaces_a_corrupt_state(self):
        self.write_state("not a state\n")
        self.kvsim("init")
        self.assertEqual(self.state_text(), FACTORY_STATE)

    def test_needs_a_state_file(self):
        self.assertFails(("init",), "kvsim: KVSIM_STATE is not set, so there is no state to initialise",
                         env={"KVSIM_STATE": ""})


class GetSet(KvsimCase):
    def test_factory_values(self):
        r = self.kvsim("get", "cfg.0", "cfg.0x8", "cfg.172", "reg.0x3A0", "reg.4294967295", "no.such.knob")
        self.assertEqual(r.out, "0xC6011D6A\n0x02000002\n0x00000C43\n0x00000000\n0x00000000\n\n")

    def test_set_then_get_in_later_processes(self):
        self.kvsim("set", "reg.0x3A0=0xdeadbeef", "reg.16=4294967295", "cfg.0xFFC=0x11223344",
                   "cfg.0=0", "tcp.servers= a  b=c ", "fail.HW_OpenAdapter=1")
        r = self.kvsim("get", "reg.0x3a0", "reg.0x10", "cfg.4092", "cfg.0", "tcp.servers",
                       "fail.HW_OpenAdapter")
        self.assertEqual(r.out, "0xDEADBEEF\n0xFFFFFFFF\n0x11223344\n0x00000000\n a  b=c \n1\n")
        state = self.state_text()
        for line in ["reg 00000010 FFFFFFFF", "reg 000003A0 DEADBEEF", "cfg FFC 11223344",
                     "knob fail.HW_OpenAdapter 1", "knob tcp.servers  a  b=c "]:
            self.assertIn(line + "\n", state)
        self.assertNotIn("cfg 000 ", state)
        # Little-endian bytes in the configuration space.
        self.assertTrue(self.kvsim("dump-cfg").out.splitlines()[255].endswith("44 33 22 11"))

    def test_empty_value_removes_a_knob_and_zero_a_register(self):
        self.kvsim("set", "a=1", "b=2", "reg.8=8")
        self.kvsim("set", "a=", "reg.8=0")
        self.assertStateAdds("knob b 2\n")
        self.assertEqual(self.kvsim("get", "a", "b").out, "\n2\n")

    def test_later_assignment_wins(self):
        self.kvsim("set", "reg.4=1", "reg.0x4=2", "k=1", "k=2")
        self.assertEqual(self.kvsim("get", "reg.4", "k").out, "0x00000002\n2\n")

    def test_bad_names_and_values_change_nothing(self):
        self.kvsim("set", "reg.4=5", "k=v")
        cases = [
            (("get", "reg.4", "reg.x"), 'kvsim: bad register address in "reg.x"'),
            (("get", "reg."), 'kvsim: bad register address in "reg."'),
            (("get", "reg.0x100000000"), 'kvsim: bad register address in "reg.0x100000000"'),
            (("get", "reg.-1"), 'kvsim: bad register address in "reg.-1"'),
            (("get", "cfg.2"), 'kvsim: bad configuration offset in "cfg.2" (a multiple of 4 below 0x1000)'),
            (("get", "cfg.4096"),
             'kvsim: bad configuration offset in "cfg.4096" (a multiple of 4 below 0x1000)'),
            (("get", "a=b"), 'kvsim: bad knob name "a=b"'),
            (("get", "a b"), 'kvsim: bad knob name "a b"'),
            (("get", ""), 'kvsim: bad knob name ""'),
            (("set", "reg.4=6", "k"), 'kvsim: expected NAME=VALUE, got "k"'),
            (("set", "reg.4=6", "=v"), 'kvsim: bad knob name ""'),
            (("set", "k=w", "reg.4=six"),
             'kvsim: bad value in "reg.4=six" (a 32-bit number, decimal or 0x hex)'),
            (("set", "reg.4="), 'kvsim: bad value in "reg.4=" (a 32-bit number, decimal or 0x hex)'),
            (("set", "reg.4=0x100000000"),
             'kvsim: bad value in "reg.4=0x100000000" (a 32-bit number, decimal or 0x hex)'),
            (("set", "cfg.0=-1"), 'kvsim: bad value in "cfg.0=-1" (a 32-bit number, decimal or 0x hex)'),
            (("set", "cfg.0x1001=1"),
             'kvsim: bad configuration offset in "cfg.0x1001" (a multiple of 4 below 0x1000)'),
            (("set", "reg.4=6", "k=a\nb"), 'kvsim: a knob value cannot hold a line break ("k")'),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.assertFails(args, message)
        self.assertEqual(self.kvsim("get", "reg.4", "k").out, "0x00000005\nv\n")

    def test_set_needs_a_state_file(self):
        self.assertFails(("set", "k=1"), "kvsim: KVSIM_STATE is not set, so the change would be lost",
                         env={"KVSIM_STATE": ""})

    def test_get_without_state_file_reads_the_factory_chip(self):
        r = self.run_prog("kvsim", "get", "cfg.0", env={"KVSIM_STATE": ""})
        self.assertEqual((r.code, r.out), (0, "0xC6011D6A\n"))
        self.assertFalse(os.path.exists(self.state))

    def test_own_accesses_leave_no_trace(self):
        self.kvsim("set", "reg.0x3A0=1", "cfg.4=7", "k=v")
        self.kvsim("get", "reg.0x3A0", "cfg.4", "k")
        self.kvsim("load-cfg", self.write_file("cfg", bytes(256)))
        self.kvsim("dump")
        self.kvsim("dump-cfg")
        self.assertEqual(self.kvsim("trace").out, "")


class Spaces(KvsimCase):
    def test_set_then_get_words_of_the_msm_register_files(self):
        self.kvsim("set", "msm.0x0C=5", "ncsimsm.12=0xFFFFFFFF", "msm.0x3fc=0x80000000")
        r = self.kvsim("get", "msm.12", "ncsimsm.0xc", "msm.1020", "msm.0x10", "other.0")
        self.assertEqual(r.out, "0x00000005\n0xFFFFFFFF\n0x80000000\n0x00000000\n0x00000000\n")
        self.assertStateAdds("mem msm 0000000C 00000005\n"
                         "mem msm 000003FC 80000000\nmem ncsimsm 0000000C FFFFFFFF\n")
        self.assertEqual(self.kvsim("dump").out, self.state_text())

    def test_zero_removes_a_word_and_init_clears_them_all(self):
        self.kvsim("set", "msm.4=1", "msm.8=2")
        self.kvsim("set", "msm.4=0")
        self.assertStateAdds("mem msm 00000008 00000002\n")
        self.kvsim("init")
        self.assertEqual(self.state_text(), FACTORY_STATE)

    def test_window_knobs_are_knobs(self):
        self.kvsim("set", "msm.busy=forever", "ncsimsm.busy=3")
        self.assertEqual(self.kvsim("get", "msm.busy", "ncsimsm.busy").out, "forever\n3\n")
        self.assertStateAdds("knob msm.busy forever\nknob ncsimsm.busy 3\n")

    def test_bad_space_names_addresses_and_values_change_nothing(self):
        self.kvsim("set", "msm.4=5")
        cases = [
            (("get", "msm.0x"), 'kvsim: bad space address in "msm.0x"'),
            (("get", "msm.4g"), 'kvsim: bad space address in "msm.4g"'),
            (("get", "msm.0x100000000"), 'kvsim: bad space address in "msm.0x100000000"'),
            (("get", "m.sm.4"), 'kvsim: bad space name in "m.sm.4"'),
            (("get", ".4"), 'kvsim: bad space name in ".4"'),
            (("get", "msm:x.4"), 'kvsim: bad space name in "msm:x.4"'),
            (("set", "msm.4=6", "msm.8=x"),
             'kvsim: bad value in "msm.8=x" (a 32-bit number, decimal or 0x hex)'),
            (("set", "msm.4=0x100000000"),
             'kvsim: bad value in "msm.4=0x100000000" (a 32-bit number, decimal or 0x hex)'),
            (("set", "msm.4="), 'kvsim: bad value in "msm.4=" (a 32-bit number, decimal or 0x hex)'),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.assertFails(args, message)
        self.assertEqual(self.kvsim("get", "msm.4").out, "0x00000005\n")

    def test_own_accesses_leave_no_trace(self):
        self.kvsim("set", "msm.4=1", "ncsimsm.4=2")
        self.kvsim("get", "msm.4", "ncsimsm.4")
        self.assertEqual(self.kvsim("trace").out, "")

    def test_corrupt_memory_line_is_reported_and_kept(self):
        corrupt = "kvsim-state 1\nmem msm 4 1\nmem msm 4 2\n"
        self.write_state(corrupt)
        r = self.run_prog("kvsim", "get", "msm.4")
        self.assertEqual((r.code, r.out), (3, ""))
        self.assertEqual(r.err, "kvsim: bad state file %s, line 3: memory word listed twice\n" % self.state)
        self.assertEqual(self.state_text(), corrupt)


class ConfigSpace(KvsimCase):
    def test_dump_cfg_of_the_factory_chip(self):
        out = self.kvsim("dump-cfg").out
        lines = out.splitlines()
        self.assertEqual(len(lines), 256)
        self.assertEqual(lines[0], "000: 6a 1d 01 c6 06 00 10 00 02 00 00 02 10 00 00 00")
        self.assertEqual(lines[10], "0a0: 10 00 02 00 22 80 00 10 30 29 00 00 43 0c 00 00")
        self.assertEqual(lines[255], "ff0: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00")
        self.assertEqual(out, dump_cfg_text(config_bytes(FACTORY_STATE)))

    def test_load_cfg_of_either_size(self):
        for size in (256, 4096):
            with self.subTest(size=size):
                data = bytes((i * 7 + 1) & 0xFF for i in range(size))
                self.kvsim("load-cfg", self.write_file("cfg", data))
                self.assertEqual(self.kvsim("dump-cfg").out, dump_cfg_text(data + bytes(4096 - size)))
                self.assertEqual(self.kvsim("get", "cfg.0").out, "0x160F0801\n")

    def test_load_cfg_refuses_other_sizes_and_unreadable_files(self):
        self.kvsim("init")
        cases = [(0, "0"), (255, "255"), (257, "257"), (4095, "4095"), (4097, "more than 4096"),
                 (8192, "more than 4096")]
        for size, said in cases:
            with self.subTest(size=size):
                path = self.write_file("cfg%d" % size, b"\xff" * size)
                self.assertFails(("load-cfg", path),
                                 "kvsim: %s holds %s bytes; a configuration space is 256 or 4096 bytes"
                                 % (path, said))
        missing = os.path.join(self.dir, "missing")
        self.assertFails(("load-cfg", missing), "kvsim: cannot read %s: No such file or directory" % missing)
        self.assertFails(("load-cfg", self.dir), "kvsim: cannot read %s: Is a directory" % self.dir)
        self.assertEqual(self.state_text(), FACTORY_STATE)

    def test_load_cfg_needs_a_state_file(self):
        path = self.write_file("cfg", bytes(256))
        self.assertFails(("load-cfg", path), "kvsim: KVSIM_STATE is not set, so the change would be lost",
                         env={"KVSIM_STATE": ""})


class Dump(KvsimCase):
    def test_dump_prints_the_state_text(self):
        self.assertEqual(self.kvsim("dump").out, FACTORY_STATE)
        self.kvsim("set", "reg.0x3A0=0xAB", "x=y z")
        self.assertEqual(self.kvsim("dump").out, self.state_text())

    def test_corrupt_state_is_reported_and_kept(self):
        corrupt = "kvsim-state 1\nreg 4 4\nreg 4 5\n"
        self.write_state(corrupt)
        for args in (("dump",), ("get", "reg.4"), ("set", "reg.4=6")):
            with self.subTest(args=args):
                r = self.run_prog("kvsim", *args)
                self.assertEqual((r.code, r.out), (3, ""))
                self.assertEqual(r.err, "kvsim: bad state file %s, line 3: register listed twice\n" % self.state)
                self.assertEqual(self.state_text(), corrupt)


class Trace(KvsimCase):
    def test_prints_and_clears_the_trace(self):
        with open(self.trace_path, "w", encoding="utf-8") as f:
            f.write("rd 00000000 00000001\nev sem taken\n")
        self.assertEqual(self.kvsim("trace").out, "rd 00000000 00000001\nev sem taken\n")
        self.assertEqual(self.kvsim("trace", "--clear").out, "")
        self.assertEqual(os.path.getsize(self.trace_path), 0)
        self.assertEqual(self.kvsim("trace").out, "")

    def test_no_trace_file_yet_is_an_empty_trace(self):
        self.assertEqual(self.kvsim("trace").out, "")
        self.assertEqual(self.kvsim("trace", "--clear").out, "")

    def test_needs_a_trace_file(self):
        for args in (("trace",), ("trace", "--clear")):
            with self.subTest(args=args):
                self.assertFails(args, "kvsim: KVSIM_TRACE is not set", env={"KVSIM_TRACE": ""})


    def test_a_trace_that_cannot_be_written_says_so_once(self):
        """A full disk under the trace: the tool's own run is as without a trace, and the model says once
        that its trace stops, so a check of the trace cannot pass on what was never written."""
        whole = self.run_prog("tellmar2")
        proc = subprocess.run([os.path.join(BIN, "tellmar2")], capture_output=True, text=True,
                              env=self.env(extra={"KVSIM_TRACE": "/dev/full"}), timeout=120)
        self.assertEqual((proc.returncode, proc.stdout), (whole.code, whole.out))
        cut = "kvsim: cannot write trace file /dev/full: No space left on device\n"
        self.assertEqual(proc.stderr.count(cut), 1, proc.stderr)
        self.assertEqual(proc.stderr.replace(cut, ""), whole.err)

    def test_a_cut_trace_stays_cut_for_the_process(self):
        """A process that unloads one stand-in plug-in and loads another loads the model again (each
        says so as it loads): the trace cut under the first stays cut, said once, for the second."""
        steps = ("steps", "open", "a", "PCI", "-", "close", "a", "open", "b", "TCP", "-", "close", "b")
        whole = self.run_prog("kvlib", *steps)
        self.assertEqual(whole.code, 0, whole.out + whole.err)
        self.assertEqual(whole.err.count("this plug-in drives the KVC601 software model"), 2, whole.err)
        self.assertEqual(whole.calls().count("HW_Close"), 2)
        proc = subprocess.run([os.path.join(BIN, "kvlib"), *steps], capture_output=True, text=True,
                              env=self.env(extra={"KVSIM_TRACE": "/dev/full"}), timeout=120)
        self.assertEqual((proc.returncode, proc.stdout), (whole.code, whole.out))
        cut = "kvsim: cannot write trace file /dev/full: No space left on device\n"
        self.assertEqual(proc.stderr.count(cut), 1, proc.stderr)
        self.assertEqual(proc.stderr.replace(cut, ""), whole.err)


class Lock(KvsimCase):
    def set_while_locked(self, assignment, meanwhile):
        """Runs kvsim set assignment while this test holds the state's lock (on holder); once kvsim
        waits for it, and has said so on standard error, naming the journal, runs meanwhile(proc, holder)
        and lets the lock go. Checks that kvsim then ends well, having said nothing more."""
        if not os.path.exists("/proc/locks"):
            self.skipTest("no /proc/locks to see a waiting process")
        self.kvsim("init")
        with open(self.state + ".journal", "a") as holder:   # the lock is held on the journal
            fcntl.flock(holder, fcntl.LOCK_EX)
            proc = self.spawn([os.path.join(os.environ.get("KV_BIN_DIR", ""), "kvsim"), "set", assignment],
                              env=self.env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            try:
                self.see_waiting(proc)
                self.assertEqual(written_so_far(proc.stderr), WAITING % self.state)
                meanwhile(proc, holder)
            finally:
                fcntl.flock(holder, fcntl.LOCK_UN)
            out, err = proc.communicate(timeout=60)
        self.assertEqual((proc.returncode, out, err), (0, "", ""))

    def test_second_process_waits_for_the_first(self):
        self.set_while_locked("k=1", lambda *_: self.assertEqual(self.state_text(), FACTORY_STATE))
        self.assertStateAdds("knob k 1\n")

    def test_a_state_replaced_while_waiting_is_the_one_read(self):
        # The write-back replaces the file: the state is read only once the lock is held.
        def replace(*_):
            path = self.write_file("replacement", (FACTORY_STATE + "knob j 1\n").encode())
            os.replace(path, self.state)
        self.set_while_locked("k=2", replace)
        self.assertStateAdds("knob j 1\nknob k 2\n")

    def test_a_journal_replaced_while_waiting_is_waited_for_without_a_word_more(self):
        """The journal kvsim waits on is replaced by one that is held too: kvsim waits again, on the
        one now at the path, and says nothing more."""
        def replace(proc, holder):
            path = self.write_file("replacement", b"")
            with open(path, "a") as second:
                fcntl.flock(second, fcntl.LOCK_EX)
                os.replace(path, self.state + ".journal")
                fcntl.flock(holder, fcntl.LOCK_UN)
                self.see_waiting(proc)   # on the journal now at the path
                self.assertEqual(written_so_far(proc.stderr), "")
        self.set_while_locked("k=3", replace)
        self.assertStateAdds("knob k 3\n")


class WriteBack(KvsimCase):
    def test_a_write_back_cut_short_keeps_the_old_state(self):
        self.kvsim("set", "j=1")
        before = self.state_text()

        def small_files():   # a file may grow to 2 KiB: past it a write fails, as on a full disk
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (2048, 2048))
        proc = subprocess.run([os.path.join(os.environ.get("KV_BIN_DIR", ""), "kvsim"), "set", "k=" + "x" * 4096],
                              env=self.env(), capture_output=True, text=True, preexec_fn=small_files, timeout=120)
        self.assertEqual((proc.returncode, proc.stdout, proc.stderr),
                         (3, "", "kvsim: cannot write state file %s: File too large\n" % self.state))
        self.assertEqual(self.state_text(), before)
        self.assertFalse(os.path.exists(self.state + ".new"))
        self.assertEqual(self.kvsim("get", "j", "k").out, "1\n\n")

    def test_a_linked_state_stays_linked(self):
        os.symlink("chip", self.state)
        self.kvsim("set", "k=1")
        self.assertTrue(os.path.islink(self.state))
        self.assertStateAdds("knob k 1\n")
        self.assertFalse(os.path.exists(os.path.join(self.dir, "chip.new")))

    def test_every_file_of_a_linked_chip_goes_beside_the_file(self):
        """Links (a chain of two, to a state not made yet) name the chip, not its files: the journal,
        the flash array, the boot store and the state written back all go beside the file the links
        lead to, so the chip is the same whichever name a process is given."""
        os.mkdir(os.path.join(self.dir, "chips"))
        os.symlink("chips/link", self.state)
        os.symlink("chip", os.path.join(self.dir, "chips", "link"))
        image = self.write_file("image.bin", bytes(range(256)))
        self.kvsim("set", "k=1")
        self.kvsim("load-flash", image)
        self.assertEqual(sorted(os.listdir(self.dir)), ["chips", "image.bin", "state", "trace"])
        self.assertEqual(sorted(os.listdir(os.path.join(self.dir, "chips"))),
                         ["chip", "chip.flash", "chip.journal", "link"])
        dump = os.path.join(self.dir, "dump.bin")
        chip = self.env(extra={"KVSIM_STATE": os.path.join(self.dir, "chips", "chip")})
        r = self.run_in(chip, self.trace_path, None, "kvsim", "dump-flash", dump, "0x100")
        self.assertEqual(r.code, 0, r.out)
        with open(dump, "rb") as f:
            self.assertEqual(f.read(), bytes(range(256)))
        self.assertEqual(self.run_in(chip, self.trace_path, None, "kvsim", "get", "k").out, "1\n")
        # A boot from the host through the link; what the boot ROM received is read through the file.
        clx = os.path.join(self.dir, "image.clx")
        r = self.run_prog("clxmake", "image", "--size", "0x8000", clx)
        self.assertEqual(r.code, 0, r.out + r.err)
        _, out = self.run_tool("dravex2", "-f", "-c", clx)
        self.assertIn("Chip reset completed (boot from host)", out)
        received = os.path.join(self.dir, "received.bin")
        r = self.run_in(chip, self.trace_path, None, "kvsim", "boot-image", received)
        self.assertEqual(r.code, 0, r.out + r.err)
        with open(clx, "rb") as f, open(received, "rb") as g:
            sent, got = f.read(), g.read()
        self.assertGreater(len(got), 0x3000)
        self.assertEqual(got, sent[:len(got)])
        self.assertFalse(os.path.lexists(self.state + ".boot-image"))


class Flash(KvsimCase):
    def test_load_dump_and_init(self):
        image = os.path.join(self.dir, "image.bin")
        with open(image, "wb") as f:
            f.write(bytes(range(256)) * 16)
        self.kvsim("set", "flash.chip=W25Q16DW")
        self.kvsim("load-flash", image)
        dump = os.path.join(self.dir, "dump.bin")
        self.kvsim("dump-flash", dump)
        with open(dump, "rb") as f:
            data = f.read()
        self.assertEqual(len(data), 0x200000)   # the chip's size
        self.assertEqual(data[:4096], bytes(range(256)) * 16)
        self.assertEqual(data[4096:], b"\xff" * (0x200000 - 4096))
        self.kvsim("init")
        self.kvsim("dump-flash", dump, "0x2000")
        with open(dump, "rb") as f:
            self.assertEqual(f.read(), b"\xff" * 0x2000)

    def test_too_big(self):
        image = os.path.join(self.dir, "big.bin")
        with open(image, "wb") as f:
            f.truncate(0x1000001)
        r = self.run_prog("kvsim", "load-flash", image)
        self.assertEqual((r.code, r.out), (1, "kvsim: %s holds more than 16 MiB, the most the flash array holds\n" % image))


if __name__ == "__main__":
    unittest.main()
