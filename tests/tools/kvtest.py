"""Runs the built programs as a user does, against the controller model.

Every case gets its own folder with KVSIM_STATE and KVSIM_TRACE, so a test sees both what a program
printed and what it did to the chip (the model's trace). Standard library only.
"""
import fcntl
import glob
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

BIN = os.environ.get("KV_BIN_DIR", "")
FAKES = os.environ.get("KV_FAKES_DIR", "")
BUILD = os.environ.get("KV_BUILD_DIR", "")
# The environment that runs brisklinkFTDI (beside the programs) over the stand-in libusb: the J3 and
# Tessel boards of the knob ftdi.chips, on the MPSSE simulator and the model.
USB_STANDIN = {"LD_LIBRARY_PATH": os.path.join(BUILD, "usb-standin")}
# What a J3 board's colour LED shows when its adapter is closed: the idle colour on the high pins.
J3_LED_IDLE = "high pins 0x21 direction 0x1E"
SOURCE = os.environ.get("KV_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
GOLDEN = os.path.join(SOURCE, "tests", "golden")
DATA = os.path.join(SOURCE, "tests", "data")

# Sanitizer reports get exit codes of their own, so they never pass for a program's own status.
SANITIZER_ENV = {
    "ASAN_OPTIONS": "exitcode=86:detect_leaks=1",
    "UBSAN_OPTIONS": "halt_on_error=1:print_stacktrace=1:exitcode=87",
    "LSAN_OPTIONS": "exitcode=88",
}


# Beaglebone boards: a class of BoardCase runs inside the client namespace of a private network that
# tests/bb/bbnet.py makes for it (CTest starts the class that way), whose stand-in boards (kvboard)
# serve the controller model; the tools reach them through the real brisklinkBB.so beside them.
BB_RUN = os.environ.get("KVBB_RUN", "")
BB_CTL = os.environ.get("KVBB_CTL", "")
# The session modes a user may set; a board test starts without them.
BB_SESSION_KEYS = ("EXCLUSIVE_KEY", "CONCURRENT_KEY", "SIMPLE_KEY")
# What the sanitizers need beside brisklinkBB.so: the leaks that bb_leaks.supp names (only the slow
# unwinder sees frames in libtirpc, which has no frame pointers).
BB_SANITIZER_ENV = {
    "ASAN_OPTIONS": SANITIZER_ENV["ASAN_OPTIONS"] + ":fast_unwind_on_malloc=0",
    "LSAN_OPTIONS": SANITIZER_ENV["LSAN_OPTIONS"] + ":suppressions=" + os.path.join(SOURCE, "tests", "tools",
                                                                                    "bb_leaks.supp"),
}


def trace_fifo(path):
    """A pipe of one page at path, open for reading (the descriptor returned): a writer can go at most
    that page further than the reader has read."""
    os.mkfifo(path)
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    fcntl.fcntl(fd, fcntl.F_SETPIPE_SZ, 4096)
    return fd


# What a process that finds the chip held says once on standard error before it waits (%s: the state).
WAITING = "kvsim: waiting for the chip: %s.journal is held by another process\n"
# The model could not write a trace line; the trace stops before it.
TRACE_CUT = "kvsim: cannot write trace file "
# bbnet's line in a board's kvboard.log (its standard output and error) before each start of the board.
BOARD_STARTS = "bbnet: starting board %s\n"


def waits_for_state_lock(state, pid):
    """Whether process pid waits for the model's lock on that state, which is held on its journal (a
    "->" line of /proc/locks)."""
    inode = os.stat(state + ".journal").st_ino
    with open("/proc/locks", encoding="ascii") as f:
        for line in f:
            fields = line.split()
            if "->" in fields and len(fields) >= fields.index("->") + 6:
                at = fields.index("->")
                if fields[at + 4] == str(pid) and fields[at + 5].split(":")[-1] == str(inode):
                    return True
    return False


def written_so_far(pipe):
    """What a running child has written to the pipe up to now, read without waiting for more (the pipe
    is left for communicate() to read the rest)."""
    fd = pipe.fileno()
    os.set_blocking(fd, False)
    data = b""
    try:
        while chunk := os.read(fd, 65536):
            data += chunk
    except BlockingIOError:
        pass
    finally:
        os.set_blocking(fd, True)
    return data.decode()


def trace_lines(path):
    """The trace lines written to path so far (a program may still be writing)."""
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read().splitlines()


# How long a process killed by a cleanup may take to end before the cleanup fails instead of waiting on.
END_WAIT_S = 60


def end_process(proc):
    """Ends a process the test started unless the test has already collected it, and collects it; with
    it, what it leads: its process group (a shell's job), or its session and every process in it (a
    terminal's job and its program). SIGKILL ends a stopped or waiting process too. Fails rather than
    waits on when one does not end."""
    if proc.poll() is not None:
        return
    # Not collected yet, so the pid, and the group or session it leads, are still its own.
    fields = process_stat(proc.pid)
    try:
        if fields is not None and int(fields[2]) == proc.pid != os.getpgrp():
            os.killpg(proc.pid, signal.SIGKILL)
        else:
            proc.kill()
    except ProcessLookupError:
        pass
    # The leader, killed but not collected, still names its session.
    members = []
    if fields is not None and int(fields[3]) == proc.pid:
        members = [m for m in session_processes(proc.pid) if m[0] != proc.pid]
    for member in members:
        try:
            if running(member):
                os.kill(member[0], signal.SIGKILL)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + END_WAIT_S
    try:
        proc.wait(timeout=END_WAIT_S)
    except subprocess.TimeoutExpired:
        raise AssertionError("process %d still runs %d s after SIGKILL" % (proc.pid, END_WAIT_S)) from None
    await_ended(members, (), deadline - time.monotonic(), "a process of its session", "SIGKILL")


def await_ended(processes, sessions, seconds, what, after):
    """Waits until none of the processes, as (pid, start time) (None: not noted), runs and no process of
    the sessions (by their leader's pid) runs; fails, naming what and after what, when seconds go by
    first."""
    deadline = time.monotonic() + seconds
    while any(p and running(p) for p in processes) or any(map(session_processes, sessions)):
        if time.monotonic() > deadline:
            raise AssertionError("%s still runs %.0f s after %s" % (what, seconds, after))
        time.sleep(0.01)


class Started(subprocess.Popen):
    """A process started by ToolCase.spawn. As a context manager (a row of a table), it is ended at the
    end of the block already; Popen's own would wait for it."""

    def __exit__(self, *failure):
        end_process(self)

    def end(self):
        """The case's cleanup: the process ended and its pipes closed."""
        end_process(self)
        for stream in (self.stdin, self.stdout, self.stderr):
            if stream is not None:
                try:
                    stream.close()
                except OSError:   # what a text stdin still buffered cannot go out
                    pass


def process_stat(pid):
    """The fields of /proc/PID/stat after the command's name (state first), or None when it is gone."""
    try:
        with open("/proc/%d/stat" % pid, encoding="utf-8", errors="replace") as f:
            return f.read().rsplit(")", 1)[1].split()
    except (FileNotFoundError, ProcessLookupError):
        return None


def running(process):
    """Whether the process (pid, start time) still runs: a zombie has ended, and a pid used again is
    another process."""
    pid, start = process
    fields = process_stat(pid)
    return fields is not None and fields[0] != "Z" and int(fields[19]) == start


def identify(pid):
    """The process as (pid, start time), or None when it is gone."""
    fields = process_stat(pid)
    return None if fields is None else (pid, int(fields[19]))


def session_processes(sid):
    """The running processes of a session, as (pid, start time)."""
    found = []
    for name in os.listdir("/proc"):
        fields = process_stat(int(name)) if name.isdigit() else None
        if fields is not None and fields[0] != "Z" and int(fields[3]) == sid:
            found.append((int(name), int(fields[19])))
    return found


class Result:
    def __init__(self, proc, trace_path, log_path=None):
        self.code = proc.returncode
        self.out = proc.stdout
        self.err = proc.stderr
        self._trace_path = trace_path
        self._log_path = log_path

    @property
    def trace(self):
        """The model's trace lines written so far."""
        return trace_lines(self._trace_path)

    def bus(self):
        """The chip's bus accesses in the trace, as (kind, address, value) with kind "rd" or "wr"."""
        out = []
        for line in self.trace:
            kind, _, rest = line.partition(" ")
            if kind in ("rd", "wr"):
                address, value = rest.split()
                out.append((kind, int(address, 16), int(value, 16)))
        return out

    def calls(self, prefix="call "):
        """The trace lines of plug-in calls, without the "call " prefix."""
        return [line[len(prefix):] for line in self.trace if line.startswith(prefix)]

    def events(self, prefix):
        """The trace lines that begin with prefix, without it."""
        return self.calls(prefix)

    @property
    def requests(self):
        """A board's requests (its --log) as (program, procedure, word, status, note)."""
        if self._log_path is None or not os.path.exists(self._log_path):
            return []
        out = []
        with open(self._log_path, encoding="utf-8", errors="replace") as f:
            for line in f.read().splitlines():
                fields = line.split(" ", 5)
                out.append((fields[1], fields[2], int(fields[3][len("word="):], 16), int(fields[4][len("status="):]),
                            fields[5] if len(fields) > 5 else ""))
        return out

    def opened(self):
        """The sessions the board opened, in order, as (port, PHY id)."""
        out = []
        for _, procedure, _, status, note in self.requests:
            if procedure == "open_connection" and status == 0:
                fields = dict(item.split("=", 1) for item in note.split(";"))
                out.append((int(fields["port"]), int(fields["phy"])))
        return out


_kernel = None


def build_kernel():
    """The kernel the usage texts name: the tests run on the host that built the tools."""
    global _kernel
    if _kernel is None:
        _kernel = subprocess.run(["uname", "-r"], capture_output=True, text=True, check=True).stdout.strip()
    return _kernel


class ToolCase(unittest.TestCase):
    """A test case with a fresh model state and trace for each test."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kvtest-")
        # The folder goes after every cleanup the case registers later (cleanups run last first, also
        # when setUp fails), so that what a case started with its files in the folder, such as a tmux
        # server and its socket, is ended while they are still there.
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.state = os.path.join(self.dir, "state")
        self.trace_path = os.path.join(self.dir, "trace")

    def env(self, fakes=None, extra=None):
        env = dict(os.environ)
        env.update(SANITIZER_ENV)
        env["KVSIM_STATE"] = self.state
        env["KVSIM_TRACE"] = self.trace_path
        env.pop("LD_LIBRARY_PATH", None)
        if fakes:
            env["LD_LIBRARY_PATH"] = os.path.join(FAKES, fakes)
        if extra:
            env.update(extra)
        return env

    def run_prog(self, program, *args, fakes=None, env=None, stdin=None):
        """Runs bin/<program> with args; fakes names a folder of test plug-ins to put first."""
        return self.run_in(self.env(fakes, env), self.trace_path, None, program, *args, stdin=stdin)

    def run_in(self, env, trace_path, log_path, program, *args, stdin=None):
        """Runs bin/<program> in that environment; the result reads that trace (and board log)."""
        proc = subprocess.run([os.path.join(BIN, program), *args], capture_output=True, text=True,
                              env=env, input=stdin, timeout=120, errors="replace")
        self.assertRanWhole(proc.stderr, f"{program} {args}")
        return Result(proc, trace_path, log_path)

    def spawn(self, args, **popen):
        """Starts a process as subprocess.Popen(args, **popen) does, for a test that talks to it while it
        runs. A cleanup registered here ends it (end_process) if the test has not collected it (a case
        that failed half-way), before the case's folder goes: no tool is left running, polling a folder
        that is gone, holding the chip or the test's standard error."""
        proc = Started(args, **popen)
        self.addCleanup(proc.end)
        return proc

    def assertNoSanitizerReport(self, stderr, what=""):
        for marker in ("AddressSanitizer", "LeakSanitizer", "runtime error:"):
            self.assertNotIn(marker, stderr, f"sanitizer report from {what}" if what else None)

    def assertRanWhole(self, stderr, what):
        """A run of what, with the case's trace: no sanitizer report, and the model wrote every trace line."""
        self.assertNoSanitizerReport(stderr, what)
        self.assertNotIn(TRACE_CUT, stderr, f"the model's trace of {what} is incomplete")

    def after_banner(self, program, result, code):
        """Checks the exit status and the banner; returns the output after the banner."""
        self.assertEqual(result.code, code, result.out + result.err)
        match = re.match(re.escape(program) + r" \d+\.\d+\.\d+\S*\n\n", result.out)
        self.assertIsNotNone(match, result.out[:80])
        return result.out[match.end():]

    def see_waiting(self, proc):
        """Waits until proc waits for the lock on the case's state (held by someone else), failing if
        it goes on or ends meanwhile."""
        deadline = time.monotonic() + 60
        while not waits_for_state_lock(self.state, proc.pid):
            self.assertIsNone(proc.poll(), "a process went on while the chip was held")
            self.assertLess(time.monotonic(), deadline, "the process never waited for the chip")
            time.sleep(0.01)

    def in_tmpfs(self, size, script, *args):
        """Runs the shell script in a private mount namespace (root) where "$1" is a tmpfs of size bytes,
        so that the files put there can fill it; the other arguments follow. Returns the finished process
        (text) and the mount point."""
        if os.geteuid() != 0 or shutil.which("unshare") is None:
            self.skipTest("needs root for a private mount namespace")
        mount = os.path.join(self.dir, "small")
        os.mkdir(mount)
        proc = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c",
                               'mount -t tmpfs -o size=%d tmpfs "$1" || exit 99\n' % size + script, "sh", mount,
                               *args], capture_output=True, text=True, env=self.env(), timeout=300)
        if proc.returncode == 99:
            self.skipTest(proc.stderr.strip())
        self.assertNoSanitizerReport(proc.stderr)
        return proc, mount

    def kvsim(self, *args):
        r = self.run_prog("kvsim", *args)
        self.assertEqual(r.code, 0, f"kvsim {args}: {r.out}{r.err}")
        return r

    def clear_trace(self):
        if os.path.exists(self.trace_path):
            os.remove(self.trace_path)

    def run_tool(self, program, *args, code=0, fakes=None, opened=True, violations=False, stdin=None, env=None):
        """Runs a tool on a fresh trace and returns (result, output after the banner). Every run checks
        the banner and the exit status; a run that opened the device must have closed it; the chip must
        not have been driven against its protocol unless the case means to."""
        self.clear_trace()
        r = self.run_prog(program, *args, fakes=fakes, stdin=stdin, env=env)
        out = self.after_banner(program, r, code)
        if opened:
            self.assertClosed(r)
        if not violations:
            self.assertNoViolation(r)
        return r, out

    def assertClosed(self, result):
        """The adapter opened once is closed, then the plug-in: nothing reaches the chip after that."""
        calls = result.calls()
        opened = [c.split()[1] for c in calls if c.startswith("HW_OpenAdapter ")]
        closed = [c.split()[1] for c in calls if c.startswith("HW_CloseAdapter ")]
        self.assertEqual(len(opened), 1, calls[-5:])
        self.assertEqual(closed, opened)
        self.assertEqual(result.trace[-2:], ["call " + calls[-2], "call HW_Close"])
        self.assertTrue(calls[-2].startswith("HW_CloseAdapter "), calls[-3:])

    def assertJ3Closed(self, result, tag="FT01"):
        """A J3 adapter opened through brisklinkFTDI was closed: its LED's last write is the idle colour,
        and nothing reached the chip after it."""
        events = [line for line in result.trace if line.startswith("ev ftdi " + tag + " ")]
        self.assertTrue(events, "no traffic on " + tag)
        self.assertEqual(events[-1], "ev ftdi %s %s" % (tag, J3_LED_IDLE))
        self.assertTrue(result.trace[-1].startswith("ev ftdi "), result.trace[-3:])

    def assertUsage(self, text, golden):
        """A usage text: its first line names the build host's kernel, the rest is the golden file."""
        first, _, rest = text.partition("\n")
        self.assertEqual(first, "Built on kernel: " + build_kernel())
        self.assertGolden(rest, golden)

    def assertNoViolation(self, result):
        bad = [line for line in result.trace if line.startswith("VIOLATION")]
        self.assertEqual(bad, [])

    def assertGolden(self, text, name):
        """Compares text with tests/golden/<name>; KV_UPDATE_GOLDEN=1 rewrites the file instead.

        A refresh is refused under CI, where it would make every golden pass without a look."""
        path = os.path.join(GOLDEN, name)
        if os.environ.get("KV_UPDATE_GOLDEN") == "1":
            if os.environ.get("CI"):
                self.fail("KV_UPDATE_GOLDEN is refused when CI is set: refresh goldens on a workstation")
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        with open(path, encoding="utf-8") as f:
            self.assertEqual(text, f.read())


class BoardCase(ToolCase):
    """A test case whose programs reach the controller model through brisklinkBB.so and the stand-in
    board BOARD of the class's network. The board's model state and trace belong to the class: a case
    that needs a state of its own sets it with set_board (which restarts the board), and every run
    clears the board's trace and request log first, so a result shows that run's traffic alone."""

    BOARD = "BB1"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if not BB_RUN:
            raise RuntimeError("a board test runs inside tests/bb/bbnet.py run (as CTest starts it)")
        cls.board_dir = os.path.join(BB_RUN, cls.BOARD)
        cls.board_trace = os.path.join(cls.board_dir, "trace")
        cls.board_log = os.path.join(cls.board_dir, "log")
        cls.board_console = os.path.join(cls.board_dir, "kvboard.log")

    def assertSmbusProbe(self, tried, elapsed):
        """The PHY probe's tries on an SMBus port where no PHY answers, in a run that took elapsed
        seconds: address 0, the controller's SMBus address, then 1, 2, ... up to 31, unless the probe's
        3 s budget ran out first (a busy machine). How far a busy machine gets is not bounded; a probe
        that stops early on a quick one fails the time bound."""
        order = [0, 0x25] + list(range(1, 32))
        self.assertTrue(tried)
        self.assertEqual(tried, order[:len(tried)])
        if tried[-1] != 31:
            self.assertGreater(elapsed, 3.0, tried)

    def board_env(self, extra=None):
        env = self.env(extra=extra)
        env.update(BB_SANITIZER_ENV)
        for key in BB_SESSION_KEYS:
            if not extra or key not in extra:
                env.pop(key, None)
        return env

    @classmethod
    def run_ctl(cls, action):
        """Stops or starts the board (bbnet's control command)."""
        proc = subprocess.run(f"{BB_CTL} {action} {cls.BOARD}", shell=True, capture_output=True, text=True,
                              timeout=180)
        if proc.returncode != 0:
            raise AssertionError(f"{action} {cls.BOARD}: {proc.stdout}{proc.stderr}")

    def control(self, *commands):
        """Appends fault commands to the board's control file (sim/README.md), each applied once when the
        board's next request comes. A restarted board applies the whole file again: a case ends with the
        commands that undo its faults."""
        with open(os.path.join(self.board_dir, "control"), "a", encoding="ascii") as f:
            f.write("".join(command + "\n" for command in commands))

    @classmethod
    def set_board_stopped(cls, *knobs):
        """Stops the board and gives it a factory chip with these settings (kvsim set arguments)."""
        cls.run_ctl("stop")
        for path in glob.glob(glob.escape(os.path.join(cls.board_dir, "chip.state")) + "*"):
            os.remove(path)
        if knobs:
            cls.board_kvsim("set", *knobs)

    @classmethod
    def board_kvsim(cls, *args):
        """Runs kvsim on the board's chip, untraced, and returns its output. The board holds its state
        file while it runs: stop it first (run_ctl)."""
        proc = subprocess.run([os.path.join(BIN, "kvsim"), *args], capture_output=True, text=True, timeout=60,
                              env=dict(os.environ, KVSIM_STATE=os.path.join(cls.board_dir, "chip.state"),
                                       KVSIM_TRACE=""))
        if proc.returncode != 0:
            raise AssertionError(f"kvsim {args}: {proc.stdout}{proc.stderr}")
        return proc.stdout

    @classmethod
    def set_board(cls, *knobs):
        """Gives the board a factory chip with these settings (kvsim set arguments). The board holds its
        state file while it runs, so it is stopped for this and started again (about a second)."""
        try:
            cls.set_board_stopped(*knobs)
        finally:
            cls.run_ctl("start")

    @classmethod
    def hold_board_trace(cls):
        """From now until the class ends, the board's trace goes through a pipe of one page, open for
        reading (cls.held_trace): the board can go at most that page further than the test has read
        (efuse_tools.HeldRun). The board gets its plain trace back at the end."""
        cls.run_ctl("stop")
        os.remove(cls.board_trace)
        cls.held_trace = trace_fifo(cls.board_trace)

        def plain_trace():
            cls.run_ctl("stop")
            os.close(cls.held_trace)
            os.remove(cls.board_trace)
            open(cls.board_trace, "w").close()
            cls.run_ctl("start")
        cls.addClassCleanup(plain_trace)
        cls.run_ctl("start")

    def drain_held_trace(self):
        """Throws away what the board traced before (a run's tail, its start): the next run's trace
        begins after it. Clears the board's request log too."""
        while True:
            try:
                if not os.read(self.held_trace, 65536):
                    break
            except BlockingIOError:
                break
        open(self.board_log, "w").close()

    def clear_board(self):
        for path in (self.board_trace, self.board_log):
            # Truncated, not removed: the board keeps both open for appending.
            open(path, "w").close()

    def run_board(self, program, *args, env=None, stdin=None, violations=False):
        """Runs bin/<program> against the board on a fresh trace and request log. Every session the run
        opened on the board must be closed when it ends, and the chip must not have been driven against
        its protocol unless the case means to."""
        self.clear_board()
        r = self.run_in(self.board_env(env), self.board_trace, self.board_log, program, *args, stdin=stdin)
        self.assertBoardTraceWhole(f"{program} {args}")
        self.assertSessionsClosed(r)
        if not violations:
            self.assertNoViolation(r)
        return r

    def run_board_tool(self, program, *args, code=0, env=None, stdin=None, violations=False):
        """run_board for a tool: also checks the banner and the exit status; returns (result, output
        after the banner)."""
        r = self.run_board(program, *args, env=env, stdin=stdin, violations=violations)
        return r, self.after_banner(program, r, code)

    def assertBoardTraceWhole(self, what):
        """The board's model has written every trace line since the board started. The model lives in the
        board's process: a line it cannot write it says once in the board's log, and from then on the
        board traces nothing until it starts again: the run during which it was cut fails, and so does every
        later run on it."""
        with open(self.board_console, encoding="utf-8", errors="replace") as f:
            since = f.read().rpartition(BOARD_STARTS % self.BOARD)[2]
        cut = [line for line in since.splitlines() if line.startswith(TRACE_CUT)]
        if cut:
            self.fail(f"the board's trace of {what} is incomplete: {cut[0]}")

    def assertSessionsClosed(self, result):
        opened = [word for _, procedure, word, status, _ in result.requests
                  if procedure == "open_connection" and status == 0]
        # A session word carries the board's session id in its low 8 bits.
        closed = [word & 0xFF for _, procedure, word, status, _ in result.requests
                  if procedure == "close_connection" and status == 0]
        self.assertEqual(sorted(closed), sorted(opened), result.requests)
