"""ostrada2's shell in a real terminal: a tmux session of our own runs it, keys are sent as a user
types them and the screen is read back. The prompt, line editing, "exit", and Ctrl-C on an empty
and on a half-typed line: each ends with status 0, the half-typed line never reaches the chip, the
device is closed and the terminal's settings are as they were before."""
import os
import shlex
import signal
import subprocess
import time
import unittest

from kvtest import BIN, await_ended, identify, running, session_processes
from ostrada2case import Ostrada2Case

PROMPT = "ostrada2> "
WAIT_S = 30.0        # bound of every wait: a loaded machine and a sanitizer build are slow to start
POLL_S = 0.05


class Terminal(Ostrada2Case):
    def setUp(self):
        super().setUp()
        self.socket = os.path.join(self.dir, "tmux")
        self.status_file = os.path.join(self.dir, "status")
        self.stty_before = os.path.join(self.dir, "stty.before")
        self.stty_after = os.path.join(self.dir, "stty.after")
        self.server = None   # the tmux server as (pid, start time), once started
        self.pane = None     # the session of the pane's script and ostrada2 (its leader's pid)
        # Registered after the folder's removal, so it runs before it: the socket lies in the folder.
        self.addCleanup(self.end_server)

    def end_server(self):
        """Ends the tmux server, and so the script and ostrada2 in its pane, and waits until they have
        ended."""
        self.tmux("kill-server", check=False)
        await_ended([self.server], [self.pane] if self.pane else [], WAIT_S, "the tmux server or its pane",
                    "kill-server")

    def tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-S", self.socket, *args], capture_output=True, text=True, check=check,
                              timeout=WAIT_S)

    def start(self, *args):
        """Starts ostrada2 -i in a new session; the script around it keeps the terminal's settings and
        the exit status in files, then waits to be killed."""
        env = " ".join("%s=%s" % (k, shlex.quote(v)) for k, v in self.env().items()
                       if k.startswith(("KVSIM_", "ASAN_", "UBSAN_", "LSAN_")))
        program = shlex.quote(os.path.join(BIN, "ostrada2"))
        # Ctrl-C reaches the whole foreground process group: the script outlives it as a user's shell
        # does, running ostrada2 with the default disposition.
        # The status file appears (renamed into place) only once everything else is written.
        script = ("trap : INT; stty -g > {before}; env {env} {program} {args} -i; s=$?; stty -g > {after}; "
                  "echo $s > {status}.tmp; mv {status}.tmp {status}; exec sleep 600").format(
                      before=self.stty_before, env=env, program=program, args=" ".join(map(shlex.quote, args)),
                      status=self.status_file, after=self.stty_after)
        self.clear_trace()
        self.tmux("new-session", "-d", "-x", "120", "-y", "40", "sh", "-c", script)
        server, pane = self.tmux("display-message", "-p", "#{pid} #{pane_pid}").stdout.split()
        self.server = identify(int(server))
        self.pane = int(pane)
        return self.wait_for(lambda screen: screen.rstrip().endswith(PROMPT.rstrip()), "the first prompt")

    def screen(self):
        return self.tmux("capture-pane", "-p", "-J").stdout

    def wait_for(self, ready, what):
        deadline = time.monotonic() + WAIT_S
        while True:
            screen = self.screen()
            if ready(screen):
                return screen
            if time.monotonic() > deadline:
                self.fail("no %s on the screen after %.0f s:\n%s" % (what, WAIT_S, screen))
            time.sleep(POLL_S)

    def wait_exit(self):
        """The exit status, once the script has written it and read the terminal's settings again."""
        deadline = time.monotonic() + WAIT_S
        while not os.path.exists(self.status_file):
            if time.monotonic() > deadline:
                self.fail("ostrada2 did not end:\n" + self.screen())
            time.sleep(POLL_S)
        with open(self.status_file) as f:
            status = int(f.read())
        with open(self.stty_before) as f, open(self.stty_after) as g:
            self.assertEqual(f.read(), g.read(), "terminal settings changed")
        return status

    def keys(self, *keys):
        self.tmux("send-keys", *keys)

    def prompts(self, screen):
        return [line for line in screen.splitlines() if line.startswith(PROMPT)]

    def finished(self):
        status = self.wait_exit()
        self.assertEqual(status, 0)
        r = self.run_prog("kvsim", "trace")
        self.assertNoViolation(r)
        calls = r.calls()
        self.assertEqual(calls[-2:], ["HW_CloseAdapter 0 = 1", "HW_Close"])
        return r

    def test_prompt_line_editing_and_exit(self):
        self.kvsim("set", "reg.0x88=0x12345678")   # before the start: ostrada2 holds the state while it runs
        screen = self.start()
        self.assertIn("Connected to device '0000-01:00.0'", screen)
        self.assertEqual(self.prompts(screen), [PROMPT])
        # "rr 0x1", the cursor moved back over the 1, x erased, 2 typed, then 0 at the end: rr 0210 (octal 0x88).
        self.keys("rr 0x1", "Left", "BSpace", "2", "End", "0", "Enter")
        screen = self.wait_for(lambda s: len(self.prompts(s)) == 2, "second prompt")
        self.assertIn("%srr 0210\nRegister 0x00000088: 0x12345678 : " % PROMPT, screen)
        self.keys("exit", "Enter")
        self.finished()

    def test_ctrl_c_on_an_empty_line(self):
        self.start()
        self.keys("C-c")
        self.finished()
        self.assertEqual(self.prompts(self.screen()), [PROMPT])

    def test_ctrl_c_on_a_half_typed_line(self):
        self.start()
        self.keys("wr 0x30 5")
        self.wait_for(lambda s: (PROMPT + "wr 0x30 5") in s, "typed line")
        self.keys("C-c")
        r = self.finished()
        self.assertEqual([a for kind, a, _ in r.bus() if kind == "wr" and a == 0x30], [])
        self.assertEqual(self.kvsim("get", "reg.0x30").out, "0x00000000\n")
        self.assertEqual(self.prompts(self.screen()), [PROMPT + "wr 0x30 5"])


class NoServerLeft(unittest.TestCase):
    """A terminal case leaves no process behind, however it ends: its tmux server, the script in the
    pane and ostrada2 have ended once the case has (the server's socket lies in the case's folder)."""

    def test_every_process_of_the_case_ends_with_it(self):
        seen = []   # the case's processes at the first prompt, as (pid, start time)

        def note(case):
            seen.extend([case.server] + session_processes(case.pane))

        class Noted(Terminal):
            def start(self, *args):
                screen = super().start(*args)
                note(self)
                return screen

            def fails_at_the_prompt(self):
                self.start()
                self.fail("failed half-way")

        class SetUpFails(Terminal):
            def setUp(self):
                super().setUp()
                self.start()
                note(self)
                raise RuntimeError("setUp failed after the server started")

            def nothing(self):
                pass

        # (the case, the failures and errors its result counts)
        rows = [
            (Noted("test_ctrl_c_on_an_empty_line"), (0, 0)),
            (Noted("fails_at_the_prompt"), (1, 0)),   # ostrada2 still at its prompt
            (SetUpFails("nothing"), (0, 1)),
        ]
        for case, (failures, errors) in rows:
            with self.subTest(case=type(case).__name__ + "." + case._testMethodName):
                seen.clear()
                result = unittest.TestResult()
                case.run(result)
                self.assertNotIn(None, seen)
                left = [process for process in seen if running(process)]
                for pid, _ in left:   # a leftover of this test's own
                    os.kill(pid, signal.SIGKILL)
                self.assertEqual(left, [])
                self.assertGreaterEqual(len(seen), 2, seen)   # the server and the script at least
                self.assertFalse(os.path.exists(case.dir))
                self.assertEqual((len(result.failures), len(result.errors)), (failures, errors),
                                 result.failures + result.errors)


if __name__ == "__main__":
    unittest.main()
