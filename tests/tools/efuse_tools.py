"""What the eFuse and boot tools' tests share: a factory chip for each case, a run on the default device
that strips its "Connected" line, the model's fuses and files written in the case's folder, and a run
held at a line of its trace, for signals sent at a chosen moment."""
import os
import resource
import signal
import subprocess
import tempfile
import time

from kvtest import BIN, ToolCase, trace_fifo

CONNECTED = "Connected to device '0000-01:00.0'\n"


def fuse_dwords(dump):
    """The fuse dwords of kvsim dump-fuses' output."""
    return [int(line.split(":")[1], 16) for line in dump.splitlines()]


class FuseToolCase(ToolCase):
    def setUp(self):
        super().setUp()
        self.kvsim("init")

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


def default_signals(ignored=(), blocked=()):
    """The signals' default action and an empty mask in the tool, whatever the test runner inherited (a
    background job may be started with SIGINT ignored), but for those the case starts it with ignored (as
    nohup leaves SIGHUP) or blocked (a mask is inherited across exec); no core file from SIGQUIT."""
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGUSR1, signal.SIGALRM):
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
                 ignored=(), blocked=()):
        """runner: a command that sets the scene and then executes the tool in its place (revevo run);
        ignored, blocked: the signals the tool starts with ignored, with blocked."""
        if board_fifo is None:
            self.path = tempfile.mktemp(prefix="trace-", suffix=".fifo", dir=case.dir)
            self.fd = trace_fifo(self.path)
            extra = dict(env or {})
            extra["KVSIM_TRACE"] = self.path
            env_whole = case.env(fakes, extra=extra)
        else:
            self.fd = board_fifo
        self.own_fifo = board_fifo is None
        self.proc = subprocess.Popen([*runner, os.path.join(BIN, program), *args], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env_whole,
                                     preexec_fn=lambda: default_signals(ignored, blocked))
        self.lines = []
        self._partial = b""
        case.addCleanup(self._stop)

    @property
    def trace(self):
        """The trace lines read so far (as kvtest's results give them)."""
        return self.lines

    def _stop(self):
        """A case that failed half-way leaves no tool waiting on its trace."""
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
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

    def finish(self, timeout=60):
        """Reads the rest of the trace while the tool runs to its end; returns (status, stdout, stderr)
        (stdout "" when the test closed it)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            got = self._read()
            if got is None:
                break
            if not got:
                time.sleep(0.005)
        if self.proc.stdout.closed:
            err = self.proc.stderr.read()
            self.proc.wait(timeout=timeout)
            return self.proc.returncode, "", err.decode("utf-8", "replace")
        out, err = self.proc.communicate(timeout=timeout)
        return self.proc.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")
