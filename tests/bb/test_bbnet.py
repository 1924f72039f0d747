"""bbnet.py's own end: a run ended by a signal tears down as a normal end does, and a run killed by
SIGKILL (as a ctest time-out ends the whole tree) leaves what the next run removes as it starts, and
nothing of a live run. Each case starts its own runs of bbnet.py with one board (root)."""
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import bbnet

BBNET = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bbnet.py")
BIN = os.environ.get("KV_BIN_DIR", "")


def children_of():
    """Every process's children, by parent pid (from /proc)."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue   # ended meanwhile
        children.setdefault(parent, []).append(int(entry))
    return children


def tree(pid):
    """pid and its descendants."""
    children = children_of()
    found = [pid]
    for p in found:
        found += children.get(p, [])
    return found


def run_names(pid):
    """The namespaces named for the run of bbnet.py with that pid."""
    listing = subprocess.run(["ip", "netns", "list"], capture_output=True, text=True, check=True).stdout
    names = [line.split(" ", 1)[0] for line in listing.splitlines()]
    return sorted(n for n in names if (m := bbnet.RUN_NAME.match(n)) and int(m.group(1)) == pid)


def default_ends():
    """The ending signals' default action in bbnet.py, whatever the test runner inherited."""
    for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(sig, signal.SIG_DFL)


class Run:
    """A run of bbnet.py with one board whose command starts a process of its own in the background (as
    a failed test leaves one), notes its pid and the run folder, then sleeps. The case's cleanup ends it
    and removes what it made, whatever the case did to it."""

    def __init__(self, case, command=None):
        self.case = case
        self.ready = os.path.join(case.dir, "ready-%d" % len(case.runs))
        case.runs.append(self)
        if command is None:
            command = ["sh", "-c", 'sleep 600 >/dev/null 2>&1 & echo "$$ $KVBB_RUN" >"$0.new" && mv "$0.new" "$0" '
                       '&& exec sleep 600', self.ready]
        self.proc = subprocess.Popen([sys.executable, BBNET, "run", "--bin", BIN, "--boards", "BB1:21", "--"]
                                     + command, stderr=subprocess.PIPE, text=True, start_new_session=True,
                                     preexec_fn=default_ends)
        self.pid = self.proc.pid
        self.folder = None
        self.reaped = False
        case.addCleanup(self.remove)

    def wait_ready(self):
        """Waits until the command runs; notes the run's namespaces, /etc/netns entry, run folder, and a
        pidfd of every process in its namespaces and of the command."""
        deadline = time.monotonic() + 300   # a board starts in a second; a busy machine may take minutes
        while not os.path.exists(self.ready):
            if self.ended() is not None:
                raise AssertionError("bbnet ended %s before its command ran: %s"
                                     % (self.ended(), self.proc.stderr.read()))
            if time.monotonic() > deadline:
                raise AssertionError("bbnet's command never ran")
            time.sleep(0.05)
        with open(self.ready, encoding="utf-8") as f:
            command, self.folder = f.read().split()
        self.namespaces = run_names(self.pid)
        self.etc = "/etc/netns/kvbb%dc" % self.pid
        pids = {int(command)} | {p for ns in self.namespaces for p in bbnet.namespace_pids(ns)}
        self.pidfds = [os.pidfd_open(p) for p in sorted(pids)]
        self.case.addCleanup(lambda: [os.close(fd) for fd in self.pidfds])
        self.case.assertEqual(len(self.namespaces), 3, self.namespaces)   # hub, client, board
        self.case.assertTrue(os.path.isdir(self.etc))
        self.case.assertTrue(os.path.isdir(self.folder))
        self.case.assertGreaterEqual(len(self.pidfds), 4)   # the command, its child, kvboard, rpcbind

    def ended(self):
        """How bbnet ended (waitid's si_code, si_status), None while it runs. It is left unreaped, so
        that its pid names no other run meanwhile."""
        info = os.waitid(os.P_PID, self.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT)
        return None if info is None else (info.si_code, info.si_status)

    def ended_unreaped(self, timeout=120):
        """Waits until bbnet ends and returns how (ended)."""
        deadline = time.monotonic() + timeout
        while (how := self.ended()) is None:
            if time.monotonic() > deadline:
                raise AssertionError("bbnet did not end")
            time.sleep(0.05)
        return how

    def reap(self):
        self.proc.wait()
        self.reaped = True

    def remove_names(self):
        for ns in run_names(self.pid):
            bbnet.end_namespace(ns)
        shutil.rmtree("/etc/netns/kvbb%dc" % self.pid, ignore_errors=True)

    def processes_ended(self):
        """Whether every process noted at the start has ended (bounded wait: the kills are sent)."""
        return all(select.select([fd], [], [], 60)[0] for fd in self.pidfds)

    def remove(self):
        """Ends the run and removes whatever it left: only names with its own pid, and only while that
        pid is still its own (unreaped) or no one's."""
        if not self.reaped:
            if self.ended() is None:
                for p in tree(self.pid):
                    try:
                        os.kill(p, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
            self.ended_unreaped()
            self.remove_names()
            self.reap()
        elif not bbnet.pid_runs(self.pid):
            self.remove_names()
        self.proc.stderr.close()
        if self.folder and os.path.basename(self.folder).startswith("kvbb."):
            shutil.rmtree(self.folder, ignore_errors=True)


class BbnetCase(unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0:
            self.fail("bbnet.py makes network namespaces: run as root")
        self.dir = tempfile.mkdtemp(prefix="bbnet-test-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.runs = []

    def assertTornDown(self, run):
        self.assertEqual(run_names(run.pid), [])
        self.assertFalse(os.path.exists(run.etc))
        self.assertTrue(run.processes_ended())


class Signals(BbnetCase):
    def test_a_signal_tears_down_as_a_normal_end(self):
        """SIGTERM, SIGHUP or SIGINT sent to bbnet.py alone while its command runs: the command and
        what it left running, the board and its rpcbind end, the namespaces, the /etc/netns entry and
        the run folder go, and bbnet.py ends by the signal."""
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal=sig):
                run = Run(self)
                run.wait_ready()
                os.kill(run.pid, sig)
                self.assertEqual(run.ended_unreaped(), (os.CLD_KILLED, sig))
                self.assertTornDown(run)
                self.assertFalse(os.path.exists(run.folder))
                run.reap()


class Leftovers(BbnetCase):
    def test_a_run_removes_what_a_killed_run_left_and_nothing_of_a_live_one(self):
        """A run killed with its process tree, as a ctest time-out kills one, leaves its namespaces (and
        its board's rpcbind, which left the tree as it started) and its /etc/netns entry; the next run
        removes them as it starts, says what it removed, and leaves those of a run still going."""
        killed = Run(self)
        live = Run(self)
        killed.wait_ready()
        live.wait_ready()
        for p in tree(killed.pid):
            os.kill(p, signal.SIGKILL)
        killed.ended_unreaped()
        killed.reap()

        after = Run(self, command=["true"])
        self.assertEqual(after.ended_unreaped(), (os.CLD_EXITED, 0))
        # Another run starting meanwhile (ctest -j) may have removed some or all of them first.
        said = "bbnet: removed what the ended run %d left: " % killed.pid
        lines = [line for line in after.proc.stderr.read().splitlines() if line.startswith(said)]
        self.assertLessEqual(len(lines), 1, lines)
        for line in lines:
            self.assertLessEqual(set(line[len(said):].split()), set(killed.namespaces + [killed.etc]), line)
        after.reap()
        self.assertTornDown(killed)

        self.assertEqual(run_names(live.pid), live.namespaces)
        self.assertTrue(os.path.isdir(live.etc))
        self.assertFalse(any(select.select([fd], [], [], 0)[0] for fd in live.pidfds))
        os.kill(live.pid, signal.SIGTERM)
        self.assertEqual(live.ended_unreaped(), (os.CLD_KILLED, signal.SIGTERM))
        self.assertTornDown(live)
        live.reap()


if __name__ == "__main__":
    unittest.main()
