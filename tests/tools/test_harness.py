"""The test harness itself: a golden refresh never passes silently under CI, nor does a run whose model
could not write its trace, on this machine or on a board."""
import os
import unittest
from unittest import mock

import kvtest
from efuse_tools import HeldRun


class GoldenRefresh(unittest.TestCase):
    def test_refresh_is_refused_under_ci(self):
        name = "tellmar2_usage.txt"
        path = os.path.join(kvtest.GOLDEN, name)
        with open(path, encoding="utf-8") as f:
            before = f.read()
        case = kvtest.ToolCase()
        with mock.patch.dict(os.environ, {"KV_UPDATE_GOLDEN": "1", "CI": "true"}):
            with self.assertRaises(AssertionError) as caught:
                case.assertGolden("not the usage text\n", name)
        self.assertIn("refused when CI is set", str(caught.exception))
        with open(path, encoding="utf-8") as f:
            self.assertEqual(f.read(), before)


class TraceCut(kvtest.ToolCase):
    def test_a_run_whose_trace_is_cut_fails(self):
        """The model's trace on a full disk: the run fails with the model's line, where the same run on
        a trace it can write passes."""
        self.run_prog("tellmar2")
        with self.assertRaises(AssertionError) as caught:
            self.run_prog("tellmar2", env={"KVSIM_TRACE": "/dev/full"})
        self.assertIn("kvsim: cannot write trace file /dev/full: No space left on device", str(caught.exception))
        self.assertIn("the model's trace of tellmar2 () is incomplete", str(caught.exception))


class BoardTraceCut(kvtest.BoardCase):
    def restart_board(self, full=False):
        """Restarts the board on a trace of its own, or (full) on /dev/full: the board opens it through a
        link, which then gives way to an empty file for the test to read, as /dev/full reads endless
        zeros."""
        self.run_ctl("stop")
        os.remove(self.board_trace)
        if full:
            os.symlink("/dev/full", self.board_trace)
            self.run_ctl("start")
            os.remove(self.board_trace)
            open(self.board_trace, "w").close()
        else:
            open(self.board_trace, "w").close()
            self.run_ctl("start")

    def held(self, program, *args):
        """A run held for the reader of the board's trace (efuse_tools.HeldRun), run to its end; here the
        trace the test reads is an empty pipe."""
        read, write = os.pipe()
        self.addCleanup(os.close, read)
        self.addCleanup(os.close, write)
        os.set_blocking(read, False)
        return HeldRun(self, program, *args, board_fifo=read, env_whole=self.board_env()).finish()

    def test_a_board_whose_trace_cannot_be_written_fails_its_runs(self):
        """The board's trace on a full disk: the run during which the board says so in its log fails
        with that line, and so does a later run on the board, which traces nothing more, held or not; a
        run after the board started again on a trace it can write passes."""
        self.run_board_tool("tellmar2", "-d", "BB1:0")
        self.addCleanup(self.restart_board)
        self.restart_board(full=True)
        line = "kvsim: cannot write trace file %s: No space left on device" % self.board_trace
        for run, start in [("first", self.run_board_tool), ("later", self.run_board_tool), ("held", self.held)]:
            with self.subTest(run=run):
                with self.assertRaises(AssertionError) as caught:
                    start("tellmar2", "-d", "BB1:0")
                self.assertEqual(str(caught.exception),
                                 "the board's trace of tellmar2 ('-d', 'BB1:0') is incomplete: " + line)
        with open(self.board_console, encoding="utf-8") as f:
            self.assertEqual(f.read().count(line + "\n"), 1)
        self.restart_board()
        r, _ = self.run_board_tool("tellmar2", "-d", "BB1:0")
        self.assertTrue(r.trace)


if __name__ == "__main__":
    unittest.main()
