"""Runs a program as a job at a terminal that stops background output (stty tostop), as a shell with job
control does: a session of its own whose controlling terminal is a new pseudo-terminal, the program in a
process group of its own (not orphaned: this helper, its parent, is in another group of the session),
started as the terminal's foreground job (or in the background). What the program writes to the
terminal is copied to this helper's standard output as it comes; the program is killed when the helper
is. SIGUSR1 puts the job in the background (the terminal's foreground group is then the helper's), as a
shell's Ctrl-Z and bg would; the helper's own entry in /proc shows the terminal's foreground group.

Usage: terminal_job.py [--background] [--stdout FILE] PROGRAM [ARGUMENT...]. --background starts the job
in the background, as a shell's `&` does; --stdout FILE sends its standard output to FILE (`>FILE`),
its standard error still to the terminal. Ends with the program's exit status (128 + N when signal N
ended it); when the program stops, says so on standard error, kills it and ends 3."""
import ctypes
import fcntl
import os
import select
import signal
import sys
import termios


def copy(master):
    """Copies what the terminal holds now to standard output; whether anything came."""
    if not select.select([master], [], [], 0)[0]:
        return False
    data = os.read(master, 4096)
    sys.stdout.buffer.write(data)
    sys.stdout.buffer.flush()
    return bool(data)


def main():
    args = sys.argv[1:]
    background = False
    output = None
    while args and args[0] in ("--background", "--stdout"):
        option = args.pop(0)
        if option == "--background":
            background = True
        else:
            output = args.pop(0)
    os.setsid()
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
    attrs = termios.tcgetattr(slave)
    attrs[1] &= ~termios.OPOST   # the lines as the program wrote them
    attrs[3] |= termios.TOSTOP
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    # The helper sets the terminal's foreground group from the background.
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    pid = os.fork()
    if pid == 0:
        # A test that kills the helper on its time-out ends the program too (PR_SET_PDEATHSIG).
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)
        os.setpgid(0, 0)
        if not background:
            os.tcsetpgrp(slave, os.getpid())
        for sig in (signal.SIGTTOU, signal.SIGPIPE, signal.SIGXFSZ):
            signal.signal(sig, signal.SIG_DFL)
        if output is None:
            os.dup2(slave, 1)
        else:
            os.dup2(os.open(output, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644), 1)
        os.dup2(slave, 2)
        os.closerange(3, 256)
        os.execv(args[0], args)
    try:
        os.setpgid(pid, pid)
    except PermissionError:   # the program has already done so and gone on to exec
        pass
    signal.signal(signal.SIGUSR1, lambda *_: os.tcsetpgrp(slave, os.getpgrp()))
    while True:
        select.select([master], [], [], 0.01)
        copy(master)
        got, status = os.waitpid(pid, os.WUNTRACED | os.WNOHANG)
        if got and os.WIFSTOPPED(status):
            while copy(master):
                pass
            sys.stderr.write("stopped by signal %d\n" % os.WSTOPSIG(status))
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            return 3
        if got:
            while copy(master):
                pass
            code = os.waitstatus_to_exitcode(status)
            return code if code >= 0 else 128 - code


if __name__ == "__main__":
    sys.exit(main())
