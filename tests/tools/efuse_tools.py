"""What the eFuse and boot tools' tests share: a factory chip for each case, a run on the default device
that strips its "Connected" line, the model's fuses and files written in the case's folder, and a run
held at a line of its trace, for signals sent at a chosen moment."""
import os
import resource
import signal
import subprocess
import sys
import tempfile
import time

from kvtest import BIN, ToolCase, end_process, trace_fifo, written_so_far

CONNECTED = "Connected to device '0000-01:00.0'\n"
# HeldRun's runner for a run as a job at a terminal that stops background output (stty tostop).
TERMINAL_JOB = (sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "terminal_job.py"))
# Signals sent during a burn: (what, the signals, how HeldRun starts the tool, whether the run stops at
# the release). Ctrl-Z waits for the power to go down; with a SIGCONT after it (fg, or bg), it never
# takes effect; nor does it in an orphaned process group (a session of its own), whose stops the
# kernel discards, as it would without the hold.
STOPS = [("Ctrl-Z", (signal.SIGTSTP,), {"group": True}, True),
         ("Ctrl-Z then fg", (signal.SIGTSTP, signal.SIGCONT), {"group": True}, False),
         ("Ctrl-Z, orphaned group", (signal.SIGTSTP,), {"session": True}, False)]


def fuse_dwords(dump):
    """The fuse dwords of kvsim dump-fuses' output."""
    return [int(line.split(":")[1], 16) for line in dump.splitlines()]


class FuseToolCase(ToolCase):
    def setUp(self):
        super().setUp()
        self.kvsim("init")

    def assertHwClosed(self, run):
        """A held run on a plug-in whose calls the trace shows closed the device last."""
        self.assertEqual(run.lines[-1], "call HW_Close")

    def tool(self, program, *args, **kw):
        """Runs the tool on the default device; returns the result and what follows the open."""
        r, out = self.run_tool(program, *args, **kw)
        if kw.get("opened", True):
            self.assertTrue(out.startswith(CONNECTED), out[:80])
            out = out[len(CONNECTED):]
        return r, out

    def fuses(self):
        """The model's 192 fuse dwords, as kvsim dumps them."""
        return fuse_dwords(self.kvsim("dump-fuses").out)

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path


def default_signals(ignored=(), blocked=(), group=False, session=False):
    """The signals' default action and an empty mask in the tool, whatever the test runner inherited (a
    background job may be started with SIGINT ignored), but for those the case starts it with ignored (as
    nohup leaves SIGHUP) or blocked (a mask is inherited across exec); no core file from SIGQUIT; with
    group, the tool in a process group of its own, with session in a session of its own."""
    if session:
        os.setsid()
    elif group:
        os.setpgid(0, 0)
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGUSR1, signal.SIGALRM,
                signal.SIGTSTP, signal.SIGCONT, signal.SIGTTOU, signal.SIGTTIN):
        signal.signal(sig, signal.SIG_IGN if sig in ignored else signal.SIG_DFL)
    signal.pthread_sigmask(signal.SIG_SETMASK, blocked)
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


class HeldRun:
    """A tool run whose trace goes through a pipe of one page that the test reads. Once the test
    stops reading, the tool can go at most that page (and the chunk last read) further before it waits
    for the trace, so a signal sent then lands where the test means it to, however fast or slow the
    machine is. A board's trace is held the same way: give the pipe the board writes
    (BoardCase.hold_board_trace) and the environment that reaches the board (env_whole)."""

    CHUNK = 256

    def __init__(self, case, program, *args, env=None, fakes=None, runner=(), board_fifo=None, env_whole=None,
                 ignored=(), blocked=(), group=False, session=False):
        """runner: a command that sets the scene and then executes the tool in its place (revevo run);
        ignored, blocked: the signals the tool starts with ignored, with blocked; group: the tool in a
        process group of its own, as a shell's job (within the test's session: a new session's group
        would be orphaned, and the kernel discards a stop sent to it); session: the tool in a session
        of its own, its process group so orphaned."""
        if board_fifo is None:
            self.path = tempfile.mktemp(prefix="trace-", suffix=".fifo", dir=case.dir)
            self.fd = trace_fifo(self.path)
            extra = dict(env or {})
            extra["KVSIM_TRACE"] = self.path
            env_whole = case.env(fakes, extra=extra)
        else:
            self.fd = board_fifo
        self.own_fifo = board_fifo is None
        # Registered first, so it runs after the tool's end (cleanups run last first).
        case.addCleanup(self._close_fifo)
        self.case = case
        self.what = f"{program} {args}"
        # A case that failed half-way leaves no tool waiting on its trace, nor stopped (SIGKILL ends a
        # stopped process too), nor a terminal's job behind its helper.
        self.proc = case.spawn([*runner, os.path.join(BIN, program), *args], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=env_whole,
                               preexec_fn=lambda: default_signals(ignored, blocked, group, session))
        self.lines = []
        self._partial = b""
        self._early_out = ""   # standard output that read_until_output took

    def __enter__(self):
        return self

    def __exit__(self, *failure):
        """A row that failed leaves no tool stopped or waiting, which would hold the chip from the
        next row."""
        end_process(self.proc)

    @property
    def trace(self):
        """The trace lines read so far (as kvtest's results give them)."""
        return self.lines

    def _close_fifo(self):
        if self.own_fifo:
            try:
                os.close(self.fd)
            except OSError:
                pass

    def _read(self):
        """Reads one chunk into lines; False when nothing came (None: the trace is over)."""
        ended = self.proc.poll() is not None
        try:
            data = os.read(self.fd, self.CHUNK)
        except BlockingIOError:
            # A board keeps its end open: what it traced of the run was written before the tool ended.
            return None if not self.own_fifo and ended else False
        if not data:
            # No writer: not yet, or no more once the tool has ended.
            return None if self.proc.poll() is not None else False
        text = self._partial + data
        *whole, self._partial = text.split(b"\n")
        self.lines += [line.decode("utf-8", "replace") for line in whole]
        return True

    def read_until(self, line, timeout=60):
        """Reads the trace until that line has come."""
        deadline = time.monotonic() + timeout
        while line not in self.lines:
            got = self._read()
            if got is None or time.monotonic() > deadline:
                raise AssertionError("the trace never showed %r: %s" % (line, self.lines[-5:]))
            if not got:
                time.sleep(0.005)

    def read_written(self):
        """Reads all the trace written so far, without waiting for more."""
        while self._read():
            pass

    def read_until_output(self, text, timeout=60):
        """Reads the trace while the tool runs (a held board goes on), until the tool's standard output
        holds text; returns that output so far (finish still returns the whole)."""
        deadline = time.monotonic() + timeout
        while True:
            self._early_out += written_so_far(self.proc.stdout)
            if text in self._early_out:
                return self._early_out
            got = self._read()
            if got is None:
                code, out, err = self.finish()
                raise AssertionError("the tool ended (%d) and never wrote %r: %r %r" % (code, text, out, err))
            if time.monotonic() > deadline:
                raise AssertionError("the tool never wrote %r: %r" % (text, self._early_out))
            if not got:
                time.sleep(0.005)

    def threads(self):
        """The fields of /proc's status of each thread of the tool, by thread id (FileNotFoundError when
        a thread ends meanwhile)."""
        tasks = {}
        for task in os.listdir("/proc/%d/task" % self.proc.pid):
            with open("/proc/%d/task/%s/status" % (self.proc.pid, task), encoding="utf-8") as f:
                tasks[int(task)] = dict(line.split(":\t", 1) for line in f.read().splitlines() if ":\t" in line)
        return tasks

    def signal_rests(self, sig):
        """Whether sig, sent to the tool, has come to rest: taken by one of its threads (its handler
        runs there), pending with every thread blocking it, or pending in a tool that a stop holds (no
        thread takes it before SIGCONT)."""
        bit = 1 << (sig - 1)
        try:
            tasks = list(self.threads().values())
        except FileNotFoundError:   # a thread ended meanwhile
            return False
        if not int(tasks[0]["ShdPnd"], 16) & bit:
            return True
        return (all(int(task["SigBlk"], 16) & bit for task in tasks)
                or all(task["State"].startswith("T") for task in tasks))

    def send(self, sig, timeout=60, process=False):
        """Sends sig to the tool's process group (as a terminal sends Ctrl-Z), or with process to the
        tool's process alone (as kill sends it), and waits until it rests, not reading the trace
        meanwhile."""
        if process:
            os.kill(self.proc.pid, sig)
        else:
            os.killpg(self.proc.pid, sig)
        deadline = time.monotonic() + timeout
        while not self.signal_rests(sig):
            if time.monotonic() > deadline:
                raise AssertionError("signal %d never reached a thread" % sig)
            time.sleep(0.001)

    def stopped(self):
        """The signal that stopped the tool if it is stopped now (the stop taken), else None; an end is
        left for finish."""
        if self.proc.returncode is not None:
            return None
        info = os.waitid(os.P_PID, self.proc.pid, os.WEXITED | os.WSTOPPED | os.WNOHANG | os.WNOWAIT)
        if info is None or info.si_code != os.CLD_STOPPED:
            return None
        os.waitid(os.P_PID, self.proc.pid, os.WSTOPPED | os.WNOHANG)
        return info.si_status

    def until_stopped(self, timeout=60):
        """Reads the trace until the tool stops or ends: the signal that stopped it, with all it traced
        before in lines, or None when it ended without a stop."""
        deadline = time.monotonic() + timeout
        while True:
            sig = self.stopped()
            if sig is not None:
                while self._read():
                    pass
                return sig
            got = self._read()
            if got is None:
                return None
            if time.monotonic() > deadline:
                raise AssertionError("the tool neither stopped nor ended: %s" % self.lines[-5:])
            if not got:
                time.sleep(0.005)

    def finish(self, timeout=60):
        """Reads the rest of the trace while the tool runs to its end; returns (status, stdout, stderr)
        (stdout "" when the test closed it). A board's run fails when the board could not write its
        trace."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            got = self._read()
            if got is None:
                break
            if not got:
                time.sleep(0.005)
        if not self.own_fifo:
            self.case.assertBoardTraceWhole(self.what)
        if self.proc.stdout.closed:
            err = self.proc.stderr.read()
            self.proc.wait(timeout=timeout)
            return self.proc.returncode, "", err.decode("utf-8", "replace")
        out, err = self.proc.communicate(timeout=timeout)
        return (self.proc.returncode, self._early_out + out.decode("utf-8", "replace"),
                err.decode("utf-8", "replace"))


def to_background(run, timeout=60):
    """Puts a HeldRun's job under TERMINAL_JOB in the background, and waits until the terminal's
    foreground group is the helper's."""
    run.proc.send_signal(signal.SIGUSR1)
    deadline = time.monotonic() + timeout
    while True:
        with open("/proc/%d/stat" % run.proc.pid, encoding="utf-8") as f:
            # after the command's name: state, parent, group, session, terminal, its foreground group
            if int(f.read().rsplit(")", 1)[1].split()[5]) == run.proc.pid:
                return
        if time.monotonic() > deadline:
            raise AssertionError("the job never went to the background")
        time.sleep(0.001)
