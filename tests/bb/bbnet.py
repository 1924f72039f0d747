#!/usr/bin/env python3
"""A private network for the Beaglebone tests: one client namespace and one namespace per stand-in
board, joined by a bridge that lives in a hub namespace of its own, so no packet leaves them.

  bbnet.py run --bin DIR [--boards SPEC] -- COMMAND...   set up, run COMMAND in the client namespace,
                                                         tear everything down (also on failure)
  bbnet.py ctl RUNDIR stop|start BOARD                   stop or start one board (its rpcbind too)
  bbnet.py ctl RUNDIR move BOARD ADDRESS                 restart the board at a new address

Each board runs rpcbind and kvboard in a mount namespace with a private /run. The client's host
names come from /etc/netns/<client>/hosts (never the machine's /etc/hosts). The namespaces of a run are
named kvbb<pid of its bbnet.py> and a suffix that begins with a letter or "-", its /etc/netns entry too.
COMMAND sees:
  KVBB_RUN      the run folder (per board: control, log, state, trace files under <run>/<board>/, and
                kvboard.log, the board's standard output and error, each start of it after the line
                "bbnet: starting board NAME")
  KVBB_CTL      the command line of 'bbnet.py ctl <run>'
  KVBB_BOARDS   the boards as NAME=ADDRESS, space-separated
With KVBB_BOARD_TRACE=off the boards write no trace file (the tests need it; benchmarks do not).
Needs root; without network namespaces it fails with a message, it never skips.

A run ended by SIGTERM, SIGHUP or SIGINT tears down as on a normal end (COMMAND killed, then the boards,
what still runs in the namespaces, the namespaces, the /etc/netns entry and the run folder) and then
ends by that signal. A run killed by SIGKILL (as a ctest time-out ends the whole tree) tears nothing
down: the next run removes, as it starts, the namespaces (and what still runs in them) and /etc/netns
entries of every run whose bbnet.py no longer runs; its run folder stays."""
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SUBNET = "10.77.0"
CLIENT_ADDRESS = f"{SUBNET}.2"
# name, host number, kvboard options; a flag "ports=0+11" gives the board those ports instead of
# kvboard's own 0 and 1
DEFAULT_BOARDS = "BB1:11,BB2:12,BB3:13:silent,BB4:14:slow-tcp"
# The line in a board's kvboard.log before each start of the board (%s: its name).
BOARD_STARTS = "bbnet: starting board %s\n"
# The name of a namespace or /etc/netns entry of a run, and the pid of the run's bbnet.py in it.
RUN_NAME = re.compile(r"kvbb(\d+)(\D|$)")


def sh(*args, check=True, quiet=False):
    result = subprocess.run(args, capture_output=True, text=True)
    if check and result.returncode != 0:
        raise RuntimeError(f"{' '.join(args)}: {result.stderr.strip() or result.stdout.strip()}")
    return result


def fail(message):
    print(f"bbnet: {message}", file=sys.stderr)
    sys.exit(1)


def load(run):
    with open(os.path.join(run, "net.json")) as f:
        return json.load(f)


def save(run, net):
    # Whole or not at all: a signal may end the write, and the teardown reads the file.
    path = os.path.join(run, "net.json")
    with open(path + ".new", "w") as f:
        json.dump(net, f)
    os.replace(path + ".new", path)


def write_hosts(net):
    os.makedirs(net["etc"], exist_ok=True)
    lines = ["127.0.0.1 localhost"]
    lines += [f"{b['address']} {b['name']}" for b in net["boards"].values()]
    with open(os.path.join(net["etc"], "hosts"), "w") as f:
        f.write("\n".join(lines) + "\n")


def start_board(net, name):
    b = net["boards"][name]
    folder = b["folder"]
    ready = os.path.join(folder, "ready")
    if os.path.exists(ready):
        os.unlink(ready)
    kvboard = [os.path.join(net["bin"], "kvboard"), "--name", name,
               "--control", os.path.join(folder, "control"), "--log", os.path.join(folder, "log"),
               "--state", os.path.join(folder, "sessions"), "--ready", ready] + b["options"]
    if b["devices"]:
        kvboard += ["--devices", b["devices"]]
    # kvboard registers its programs with rpcbind as it starts: it waits until rpcbind answers (a busy
    # machine can take seconds to start it), for a minute at most.
    script = ("mount -t tmpfs none /run && mkdir -p /run/rpcbind && "
              f"(rpcbind -f >{shlex.quote(folder)}/rpcbind.log 2>&1 &) && "
              "i=0; until rpcinfo >/dev/null 2>&1 || [ $i -ge 1200 ]; do sleep 0.05; i=$((i + 1)); done; "
              f"exec {' '.join(shlex.quote(a) for a in kvboard)}")
    env = dict(os.environ, KVSIM_STATE=os.path.join(folder, "chip.state"),
               KVSIM_TRACE=os.path.join(folder, "trace"))
    if os.environ.get("KVBB_BOARD_TRACE") == "off":   # benchmarks: the model's trace costs the board time
        del env["KVSIM_TRACE"]
    with open(os.path.join(folder, "kvboard.log"), "a") as out:
        # What the board writes from here on is this start's (a trace it cannot write says so here).
        out.write(BOARD_STARTS % name)
        out.flush()
        proc = subprocess.Popen(["ip", "netns", "exec", b["ns"], "unshare", "-m", "--propagation", "private",
                                 "sh", "-c", script], env=env, stdout=out, stderr=out, start_new_session=True)
    b["pgid"] = proc.pid
    deadline = time.monotonic() + 120   # rpcbind's minute and kvboard's own start, on a busy machine
    while time.monotonic() < deadline:
        if os.path.exists(ready):
            return
        if proc.poll() is not None:
            break
        time.sleep(0.05)
    log = open(os.path.join(folder, "kvboard.log")).read()
    raise RuntimeError(f"board {name} did not start:\n{log}")


def namespace_pids(ns):
    return [int(p) for p in sh("ip", "netns", "pids", ns, check=False).stdout.split()]


def end_namespace(ns):
    """Ends what still runs in the namespace and removes it."""
    for pid in namespace_pids(ns):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    sh("ip", "netns", "del", ns, check=False)


def board_pids(net, name):
    return namespace_pids(net["boards"][name]["ns"])


def stop_board(net, name):
    """Ends the board's server and its rpcbind: SIGTERM to their group, SIGKILL to what is left."""
    b = net["boards"][name]
    pgid = b.get("pgid")
    if pgid:
        try:
            os.killpg(pgid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        deadline = time.time() + 3.0
        while board_pids(net, name) and time.time() < deadline:
            time.sleep(0.05)
        try:
            os.waitpid(pgid, os.WNOHANG)   # reap it when this process started it
        except ChildProcessError:
            pass
    for pid in board_pids(net, name):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    b["pgid"] = 0


def set_address(net, name, host):
    b = net["boards"][name]
    sh("ip", "-n", b["ns"], "addr", "flush", "dev", "eth0")
    b["address"] = f"{SUBNET}.{host}"
    sh("ip", "-n", b["ns"], "addr", "add", f"{b['address']}/24", "dev", "eth0")
    # the client forgets the old neighbour entry, as a host does once a board reboots
    sh("ip", "-n", net["client"], "neigh", "flush", "dev", "eth0", check=False)
    write_hosts(net)


def setup(run, bin_dir, spec):
    prefix = f"kvbb{os.getpid()}"
    net = {"prefix": prefix, "bin": bin_dir, "hub": f"{prefix}h", "client": f"{prefix}c",
           "etc": f"/etc/netns/{prefix}c", "boards": {}, "namespaces": []}
    save(run, net)
    for item in spec.split(","):
        parts = item.split(":")
        name, host, flags = parts[0], parts[1], parts[2:]
        devices = ""
        for f in flags:
            if f.startswith("ports="):
                # The board's answer begins with its own name, which the client's list leaves out.
                devices = " ".join([name] + [f"{name}:{p}" for p in f[len("ports="):].split("+")])
        options = [f"--{f}" for f in flags if not f.startswith("ports=")]
        net["boards"][name] = {"name": name, "ns": f"{prefix}-{name.lower()}", "address": f"{SUBNET}.{host}",
                               "devices": devices, "options": options,
                               "folder": os.path.join(run, name), "pgid": 0}
    # Each namespace is listed before it is made, so that a teardown after a signal finds it.
    net["namespaces"].append(net["hub"])
    save(run, net)
    try:
        sh("ip", "netns", "add", net["hub"])
    except RuntimeError as e:
        fail(f"cannot make network namespaces (root and 'ip netns' are needed): {e}")
    sh("ip", "-n", net["hub"], "link", "add", "br0", "type", "bridge", "mcast_snooping", "0")
    sh("ip", "-n", net["hub"], "link", "set", "br0", "up")
    members = [(net["client"], CLIENT_ADDRESS, "vc")]
    members += [(b["ns"], b["address"], f"v{i}") for i, b in enumerate(net["boards"].values())]
    for ns, address, port in members:
        net["namespaces"].append(ns)
        save(run, net)
        sh("ip", "netns", "add", ns)
        sh("ip", "-n", net["hub"], "link", "add", port, "type", "veth", "peer", "name", "eth0", "netns", ns)
        sh("ip", "-n", net["hub"], "link", "set", port, "master", "br0", "up")
        sh("ip", "-n", ns, "link", "set", "lo", "up")
        sh("ip", "-n", ns, "addr", "add", f"{address}/24", "dev", "eth0")
        sh("ip", "-n", ns, "link", "set", "eth0", "up")
        sh("ip", "-n", ns, "route", "add", "224.0.0.0/4", "dev", "eth0")
    write_hosts(net)
    for name, b in net["boards"].items():
        os.makedirs(b["folder"], exist_ok=True)
        open(os.path.join(b["folder"], "control"), "w").close()
        start_board(net, name)
        save(run, net)
    return net


def teardown(run):
    try:
        net = load(run)
    except (OSError, ValueError):
        return
    for name in net["boards"]:
        stop_board(net, name)
    # What the command left running in the client's namespace (a process of a failed test) ends too.
    for ns in reversed(net["namespaces"]):
        end_namespace(ns)
    shutil.rmtree(net["etc"], ignore_errors=True)


def pid_runs(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    return True


def remove_leftovers():
    """Removes what runs whose bbnet.py is gone left behind: their namespaces, ending what still runs in
    them (a board's rpcbind leaves the process tree as it starts), and their /etc/netns entries. Names
    with this process's pid are an earlier process's: this one has made none yet. A live run's are left
    alone."""
    def dead_run(name):
        match = RUN_NAME.match(name)
        if match is None:
            return None
        pid = int(match.group(1))
        return pid if pid == os.getpid() or not pid_runs(pid) else None

    removed = {}
    for line in sh("ip", "netns", "list", check=False).stdout.splitlines():
        ns = line.split(" ", 1)[0]
        pid = dead_run(ns)
        if pid is not None:
            end_namespace(ns)
            removed.setdefault(pid, []).append(ns)
    if os.path.isdir("/etc/netns"):
        for entry in sorted(os.listdir("/etc/netns")):
            pid = dead_run(entry)
            if pid is not None:
                shutil.rmtree(os.path.join("/etc/netns", entry), ignore_errors=True)
                removed.setdefault(pid, []).append(f"/etc/netns/{entry}")
    for pid, names in sorted(removed.items()):
        print(f"bbnet: removed what the ended run {pid} left: {' '.join(names)}", file=sys.stderr)


class Ended(Exception):
    """A signal that ends the run came."""


class Ending:
    """SIGTERM, SIGHUP and SIGINT end a run as its normal end does: the first one raises Ended where the
    run is (a running command is killed as it unwinds) and the teardown follows; one that comes during
    the teardown waits for it. Once the teardown is over the process ends by that signal, as its caller
    expects. A signal ignored at the start (nohup) stays ignored."""

    SIGNALS = (signal.SIGTERM, signal.SIGHUP, signal.SIGINT)

    def __init__(self):
        self.signum = 0
        self.holding = False
        for sig in self.SIGNALS:
            if signal.getsignal(sig) != signal.SIG_IGN:
                signal.signal(sig, self.caught)

    def caught(self, signum, frame):
        if self.signum:
            return
        self.signum = signum
        if not self.holding:
            raise Ended()

    def hold(self):
        """From now on a signal waits for end_by_signal."""
        self.holding = True

    def end_by_signal(self):
        if self.signum:
            sys.stdout.flush()
            sys.stderr.flush()
            signal.signal(self.signum, signal.SIG_DFL)
            os.kill(os.getpid(), self.signum)


def run_command(args):
    if os.geteuid() != 0:
        fail("the Beaglebone tests make network namespaces and must run as root")
    for tool in ("ip", "unshare", "rpcbind"):
        if shutil.which(tool) is None and not os.path.exists(f"/usr/sbin/{tool}"):
            fail(f"'{tool}' is missing (scripts/install-deps check installs it)")
    ending = Ending()
    run = None
    code = 1
    try:
        try:
            remove_leftovers()
            run = tempfile.mkdtemp(prefix="kvbb.")
            net = setup(run, args.bin, args.boards)
            env = dict(os.environ, KVBB_RUN=run,
                       KVBB_CTL=f"{shlex.quote(sys.executable)} {shlex.quote(os.path.abspath(__file__))} ctl {run}",
                       KVBB_BOARDS=" ".join(f"{n}={b['address']}" for n, b in net["boards"].items()))
            code = subprocess.run(["ip", "netns", "exec", net["client"]] + args.command, env=env).returncode
        except RuntimeError as e:
            print(f"bbnet: {e}", file=sys.stderr)
    except Ended:
        pass
    finally:
        ending.hold()
        if run is not None:
            teardown(run)
            if os.environ.get("KVBB_KEEP"):
                print(f"bbnet: run folder kept: {run}", file=sys.stderr)
            else:
                shutil.rmtree(run, ignore_errors=True)
        ending.end_by_signal()
    return code


def ctl_command(args):
    net = load(args.run)
    name = args.board
    if args.action == "stop":
        stop_board(net, name)
    elif args.action == "start":
        start_board(net, name)
    elif args.action == "move":
        stop_board(net, name)
        set_address(net, name, args.host)
        start_board(net, name)
    save(args.run, net)
    return 0


def main():
    import argparse
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="what", required=True)
    r = sub.add_parser("run")
    r.add_argument("--bin", required=True)
    r.add_argument("--boards", default=DEFAULT_BOARDS)
    r.add_argument("command", nargs=argparse.REMAINDER)
    c = sub.add_parser("ctl")
    c.add_argument("run")
    c.add_argument("action", choices=["stop", "start", "move"])
    c.add_argument("board")
    c.add_argument("host", nargs="?", default="")
    args = parser.parse_args()
    if args.what == "run":
        if args.command and args.command[0] == "--":
            args.command = args.command[1:]
        if not args.command:
            fail("no command to run")
        return run_command(args)
    return ctl_command(args)


if __name__ == "__main__":
    sys.exit(main())
