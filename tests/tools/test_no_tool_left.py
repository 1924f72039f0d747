"""A tool case leaves no process behind when it fails while its tool runs: the tools that run until a
signal stops them (or for a minute), also as a terminal's job, are ended with the case, whose folder
they would poll, whose chip they would hold and whose standard error they would keep open for the suite;
so is a terminal case's tmux server, whose socket goes with the case's folder."""
import os
import signal
import threading
import time
import unittest

import test_corvane2
import test_fostrel2
import test_halvedor
import test_harpent2
import test_varnosk2
import test_yarrowin2
from kvtest import identify, running, session_processes

# Bound of a case that fails right after its start: its set-up and the end of its tool, on a loaded
# machine with the sanitizer build (a second or two on a quiet one).
CASE_S = 60.0
FAILURE = "failed right after the tool started"


def first_child(pid):
    """The first child process pid starts, as (pid, start time), once it has started (None if it does
    not within CASE_S)."""
    deadline = time.monotonic() + CASE_S
    while time.monotonic() < deadline:
        try:
            with open("/proc/%d/task/%d/children" % (pid, pid), encoding="ascii") as f:
                children = f.read().split()
        except FileNotFoundError:
            return None
        if children:
            return identify(int(children[0]))
        time.sleep(0.001)
    return None


class NoToolLeft(unittest.TestCase):
    def run_failing(self, case, seen):
        """Runs a case that fails right after its start (its table's first row only: the next would
        wait for the chip), within CASE_S; then checks that the processes seen at the start, as (pid,
        start time), no longer run, that the case's folder is gone and that the case failed there
        alone."""
        result = unittest.TestResult()
        result.failfast = True
        # A daemon: a case that never ends fails this test and does not hold the process at its exit.
        runner = threading.Thread(target=case.run, args=(result,), daemon=True)
        runner.start()
        runner.join(CASE_S)
        ended = not runner.is_alive()
        left = [process for process in seen if process and running(process)]
        for pid, _ in left:   # a leftover of this test's own; a cleanup waiting on it ends too
            os.kill(pid, signal.SIGKILL)
        runner.join(CASE_S)
        self.assertFalse(runner.is_alive(), "the case never ended")
        self.assertTrue(seen)
        self.assertNotIn(None, seen, "a process had ended at once")
        self.assertTrue(ended, "the case waited on its processes for %.0f s" % CASE_S)
        self.assertEqual(left, [])
        self.assertFalse(os.path.exists(case.dir))
        self.assertEqual((len(result.failures), len(result.errors)), (1, 0), result.failures + result.errors)
        self.assertIn(FAILURE, result.failures[0][1])

    def test_a_case_that_fails_while_its_tool_runs_ends_it(self):
        # (the case, whether the tool is the child of the process started: a terminal's job, in a
        # session and process group of their own)
        rows = [
            (test_fostrel2.Capture, "test_ctrl_c", False),   # polls until Ctrl-C, with the test's stderr
            (test_halvedor.Capture, "test_lost_data_marked_where_the_firmware_lost_it", False),   # holds the chip
            (test_varnosk2.Interrupt, "test_ctrl_c_during_the_link_wait", False),   # through revevo run
            (test_yarrowin2.Stops, "test_signal_during_the_scan", False),   # a row of a table
            # a held run (efuse_tools.HeldRun), waiting for the reader of its trace, as a terminal's job
            (test_harpent2.Signals, "test_background_run_at_a_tostop_terminal_prints_its_lines", True),
        ]
        for case_class, method, job in rows:
            with self.subTest(case=case_class.__module__ + "." + case_class.__name__ + "." + method):
                seen = []

                class FailsAtTheStart(case_class):
                    def spawn(self, args, **popen):
                        proc = super().spawn(args, **popen)
                        seen.append(identify(proc.pid))
                        if job:
                            seen.append(first_child(proc.pid))
                        self.fail(FAILURE)

                self.run_failing(FailsAtTheStart(method), seen)

    def test_a_terminal_case_that_fails_ends_its_server(self):
        seen = []
        sockets = []

        class FailsAtTheStart(test_corvane2.Hold):
            def tmux(self, *args):
                done = super().tmux(*args)
                if args[0] == "new-session":
                    server, pane, socket = super().tmux("display-message", "-p", "-t", "hold",
                                                        "#{pid} #{pane_pid} #{socket_path}").stdout.split()
                    seen.extend([identify(int(server))] + session_processes(int(pane)))
                    sockets.append(socket)
                    self.fail(FAILURE)
                return done

        case = FailsAtTheStart("test_terminal")
        self.run_failing(case, seen)
        self.assertGreaterEqual(len(seen), 2, seen)   # the server and the pane's command at least
        self.assertEqual(len(sockets), 1)
        self.assertTrue(sockets[0].startswith(case.dir + os.sep), sockets[0])
        self.assertFalse(os.path.exists(sockets[0]))


if __name__ == "__main__":
    unittest.main()
