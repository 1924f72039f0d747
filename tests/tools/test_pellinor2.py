"""pellinor2 as a user runs it against the model's boot ROM in maintenance mode: what each built-in
command and command file leaves in the fuses, the fields that already hold other bits refused before
anything is sent, the programming power ramped up before and down after (by the host when the boot ROM
takes no ramp down), signals held until the power is down, the command-file checks, the boot ROM's
faults, and the command line."""
import os
import re
import signal
import struct

from efuse_tools import CONNECTED, STOPS, TERMINAL_JOB, FuseToolCase, HeldRun, to_background
from test_efuse import RAMP, power_events

DONE = "All commands were executed successfully\n"
POWER_CYCLE = "Power cycle setup for the changes to take effect\n"
RAMP_UP = ["vddq level 0 enable 1 power-down 0"] * 2 + power_events(RAMP[1:])
RAMP_DOWN = power_events(reversed(RAMP)) + ["vddq level 0 enable 0 power-down 1"]
# The ramp up from the power found at full level (left up by a killed run): that level, held once more.
RAMP_UP_AT_FULL = ["vddq level 18 enable 1 power-down 0"] * 2
# The host's own ramp down, through the same register: the control enabled, every level down, power off.
HOST_DOWN = (["vddq level 18 enable 1 power-down 0"] + power_events(reversed(RAMP))
             + ["vddq level 0 enable 1 power-down 1"])
ROM_OFF = "0x01000000\n"    # the power register after the boot ROM's ramp down
HOST_OFF = "0x01000001\n"   # and after the host's
FULL = "0x00120001\n"       # at full level
RAMPED_UP = "ev efuse vddq level 18 enable 1 power-down 0"
BLANK_MAC = ("fuse.32=0", "fuse.33=0")
KILLED_UP = "reg.0x3360=0x00120001"   # the power as a run killed after its ramp up leaves it
FIRST_READ = "wr 00003344 00000001"   # the field check's first eFuse read request
RESET = "wr 00003040 00000201"        # the maintenance reset
STATUS_READ = "rd 000033E4"           # the boot ROM's status, read first once the reset is over
# A maintenance reset that lasts 250 reads of 0x3040 (polled every 10 ms): more trace than the held
# pipe takes, under a start budget of 0xFFFF x 420 us + 2 s (about 30 s).
SLOW_RESET = ("boot.reset.reads=250", "reg.0x3048=0xFFFF")
# Signals sent before the run's own ramp up (with -e: before its first command), each at a line followed
# by more than the held pipe's page of trace before the run looks for a waiting signal, so the signal is
# there first: (where, arguments, knobs, the line, the signal). At the field check every eFuse read
# waits 20 status polls.
EARLY = [
    ("field check", ["-m", "1:2:3:4:5:6", "-n", "A"], ("efuse.read.busy=20",) + BLANK_MAC, FIRST_READ,
     signal.SIGINT),
    ("maintenance reset", ["-m", "1:2:3:4:5:6"], SLOW_RESET + BLANK_MAC, RESET, signal.SIGTERM),
    ("-e, before the first command", ["-e", "ROWS"], SLOW_RESET, RESET, signal.SIGINT),
]
# The same signals that the tool would never take, so the run goes on: (how the tool starts with the
# signal, then as in EARLY). Each point of EARLY with its signal blocked in the mask the tool starts
# with (a mask is inherited across exec), and the field check with nohup's SIGHUP, ignored. And a stop
# (Ctrl-Z), which ends nothing: the run goes on, and stops once the power is down and the device closed.
UNTAKEN = ([("blocked", *row) for row in EARLY] + [("ignored", *EARLY[0][:4], signal.SIGHUP)]
           + [("stopped", *EARLY[0][:4], signal.SIGTSTP)])
# The fuse dwords that the runs of EARLY burn, by option (-e: the rows file's two dwords).
BURNED = {"-m": {32: 0x04030201, 33: 0x00000605}, "-n": {58: ord("A")}, "-e": {54: 1, 55: 2}}


def refusal(dword, current, requested):
    return ("Error: Can't burn eFuse. Dword %d has 1(s) that can't be turned into 0(s)\n"
            "Current eFuse[%03d] = 0x%08x, requested = 0x%08x\n" % (dword, dword, current, requested))

# The override check code, from the column code of each data bit: check bit k is the parity of the data
# bits whose column has bit k set, check bits 2 and 3 inverted.
COLUMNS = [0x4F, 0x4A, 0x52, 0x54, 0x57, 0x58, 0x5B, 0x5D, 0x23, 0x25, 0x26, 0x29, 0x2A, 0x2C, 0x31, 0x34,
           0x0E, 0x0B, 0x13, 0x15, 0x16, 0x19, 0x1A, 0x1C, 0x62, 0x64, 0x67, 0x68, 0x6B, 0x6D, 0x70, 0x75,
           0x5E, 0x51, 0x4C, 0x49, 0x46, 0x45, 0x43, 0x3E, 0x3D, 0x3B, 0x38, 0x37, 0x32, 0x2F, 0x1F, 0x0D,
           0x07, 0x7F, 0x7C, 0x7A, 0x79, 0x76, 0x73, 0x6E, 0x61]


def check_code(value):
    code = 0
    for k in range(7):
        parity = sum(1 for i in range(57) if value >> i & 1 and COLUMNS[i] >> k & 1) & 1
        code |= parity << k
    return code ^ 0x0C


def words(*values):
    return b"".join(struct.pack("<I", v) for v in values)


def vddq_up(start=0):
    """A VDDQ command as the tool's own ramp up makes it, from the level start (held once more) to full."""
    levels = [start] + RAMP[RAMP.index(start):]
    return words(3 + 2 * len(levels), 4, 0, *[v for level in levels for v in (level << 16 | 1, 100)])


def vddq_down():
    """A VDDQ command as the tool's own ramp down makes it, from full to off."""
    return words(27, 4, 0, *[v for level in reversed(RAMP) for v in (level << 16 | 1, 100)], 0x01000000, 100)


MAC_FILE = words(5, 2, 1, 0x22110000, 0x66554433)   # 11:22:33:44:55:66 into dwords 32-33
# The signals that would end the tool, each with its default action.
STOPPING = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGUSR1, signal.SIGALRM)
ROM_ERROR = "Error: RBL maintanace finished with error - %d\n"
# SIGTTIN and SIGTTOU, as a thread's SigBlk in /proc shows them blocked.
TERMINAL_STOPS = 1 << (signal.SIGTTIN - 1) | 1 << (signal.SIGTTOU - 1)


def le(data):
    """Fuse dwords holding these bytes from a dword boundary on."""
    data = data + bytes(-len(data) % 4)
    return [struct.unpack_from("<I", data, i)[0] for i in range(0, len(data), 4)]


class RblAnyDevice:
    """What pellinor2's tests share on any device family, its chip the case's own model or a board's:
    command files in the case's folder, the trace's events, and the rows of EARLY and UNTAKEN. Those
    rows take a device object for what differs by family: set(*knobs) gives the chip the factory state
    with these settings (kvsim set arguments); fuses() and power_register() read it as kvsim does;
    start(*args, **how) starts pellinor2 on the device as a HeldRun (how: HeldRun's ignored or blocked);
    connected is the line the open prints; assertClosed(run) checks that the run closed the device."""

    def command_file(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    @staticmethod
    def events(result, prefix):
        return [line[len(prefix):] for line in result.trace if line.startswith(prefix)]

    def power(self, result):
        """The power's steps in a run's trace (a result or a held run)."""
        return [e for e in self.events(result, "ev efuse ") if e.startswith("vddq ")]

    def held_early(self, device, args, **how):
        """A held run with arguments as EARLY gives them ("ROWS": a file of one fuse-row command)."""
        rows = self.command_file("rows.bin", words(6, 5, 0, 20, 1, 2))
        return device.start(*[rows if a == "ROWS" else a for a in args], **how)

    def interrupt_before_the_ramp_up(self, device):
        """Each signal of EARLY, with the power found on (left up by a killed run) and off. Found on, the
        signal waits: the run stops where it looks for one, hands nothing to the boot ROM, switches the
        power off from the host, closes the device and only then ends by the signal. Found off, the
        signal ends the run at once, as it always did."""
        for where, args, knobs, line, sig in EARLY:
            for found_on in (True, False):
                with self.subTest(where=where, found_on=found_on):
                    device.set(*knobs, *([KILLED_UP] if found_on else []))
                    before = device.fuses()
                    run = self.held_early(device, args)
                    run.read_until(line)
                    run.proc.send_signal(sig)
                    code, out, err = run.finish()
                    self.assertEqual(code, -sig, out + err)
                    self.assertRegex(out, r"\Apellinor2 \S+\n\n" + re.escape(device.connected) + r"\Z")
                    power = self.power(run)
                    self.assertEqual([text for text in run.lines if text.startswith("ev boot maintenance command")], [])
                    self.assertEqual(device.fuses(), before)
                    if line == FIRST_READ:   # stopped before the reset
                        self.assertNotIn(RESET, run.lines)
                    if found_on:
                        self.assertEqual(power, HOST_DOWN)
                        self.assertEqual(device.power_register(), HOST_OFF)
                        device.assertClosed(run)
                        self.assertNoViolation(run)
                    else:
                        self.assertEqual(power, [])
                        self.assertEqual(device.power_register(), ROM_OFF)
                        if line == RESET:   # ended during the reset's wait
                            self.assertFalse([text for text in run.lines if text.startswith(STATUS_READ)])

    def untaken_before_the_ramp_up(self, device):
        """Each signal of UNTAKEN with the power found on (left up by a killed run): the release would
        not deliver it, or it is a stop, so the run goes on as though it never came and ends as its
        commands end: the built-in commands burn between the boot ROM's ramps, the -e files run and
        leave the power up, as they found it. A stop takes effect once the power is down and the device
        closed, and the run ends when continued."""
        for how, where, args, knobs, line, sig in UNTAKEN:
            with self.subTest(how=how, where=where):
                device.set(*knobs, KILLED_UP)
                expected = device.fuses()
                for option, dwords in BURNED.items():
                    if option in args:
                        for dword, value in dwords.items():
                            expected[dword] = value
                files = "-e" in args
                stops = how == "stopped"
                run = self.held_early(device, args, group=True, **({} if stops else {how: (sig,)}))
                run.read_until(line)
                run.send(sig)
                if stops:
                    self.assertEqual(run.until_stopped(), sig)
                    self.assertEqual(self.power(run), RAMP_UP_AT_FULL + RAMP_DOWN)
                    device.assertClosed(run)
                    run.send(signal.SIGCONT)
                code, out, err = run.finish()
                self.assertEqual(code, 0, out + err)
                self.assertRegex(out, r"\Apellinor2 \S+\n\n" + re.escape(device.connected + DONE)
                                 + ("" if files else re.escape(POWER_CYCLE)) + r"\Z")
                self.assertEqual(device.fuses(), expected)
                self.assertEqual(self.power(run), [] if files else RAMP_UP_AT_FULL + RAMP_DOWN)
                self.assertEqual(device.power_register(), FULL if files else ROM_OFF)
                device.assertClosed(run)
                self.assertNoViolation(run)


    def stop_during_the_burn(self, device):
        """Each row of STOPS at the ramp up's last step: a stop waits until the boot ROM's ramp down
        and the close, and the run then ends 0 when continued; one that a SIGCONT follows during the
        hold, or in an orphaned process group, never takes effect. Each signal reaches a thread before
        the next is sent."""
        for what, sent, how, stops in STOPS:
            with self.subTest(sent=what):
                device.set(*BLANK_MAC)
                with device.start("-n", "A", "--maco1", "0:0:0:0:0:1", "-m", "0:0:0:0:0:2", **how) as run:
                    run.read_until(RAMPED_UP)
                    for sig in sent:
                        run.send(sig)
                    if stops:
                        self.assertEqual(run.until_stopped(), signal.SIGTSTP)
                        self.assertEqual(self.power(run), RAMP_UP + RAMP_DOWN)
                        device.assertClosed(run)
                        run.send(signal.SIGCONT)
                    self.assertIsNone(run.until_stopped())
                    code, out, err = run.finish()
                    self.assertEqual(code, 0, out + err)
                    self.assertRegex(out, r"\Apellinor2 \S+\n\n" + re.escape(device.connected + DONE + POWER_CYCLE)
                                     + r"\Z")
                    self.assertEqual(self.power(run), RAMP_UP + RAMP_DOWN)
                    device.assertClosed(run)
                    self.assertNoViolation(run)
                    self.assertEqual(device.power_register(), ROM_OFF)
                    self.assertEqual(device.fuses()[58], ord("A"))

    def terminal_stops_sent_during_the_burn(self, device):
        """`kill -TTOU PID` then `kill -TTIN PID` at the ramp up's last step, sent to the process as kill
        sends them (as another process of the job at a terminal under stty tostop, or a hot-plug line of
        a library's thread, would make them come): whichever thread takes them, a library's thread too
        (a J3 adapter's libusb event thread), the tool is not stopped while the power is up. Every thread
        blocks them there, so they wait, and the tool stops once, after the ramp down and the close;
        continued, it ends as without them. Each signal comes to rest before the next is sent."""
        device.set(*BLANK_MAC)
        with device.start("-n", "A", "--maco1", "0:0:0:0:0:1", "-m", "0:0:0:0:0:2", group=True) as run:
            run.read_until(RAMPED_UP)
            for sig in (signal.SIGTTOU, signal.SIGTTIN):
                run.send(sig, process=True)
            stop = run.until_stopped()
            self.assertEqual(self.power(run), RAMP_UP + RAMP_DOWN, "stopped by %s" % stop)
            self.assertIn(stop, (signal.SIGTTOU, signal.SIGTTIN))
            device.assertClosed(run)
            run.send(signal.SIGCONT)
            self.assertIsNone(run.until_stopped())
            code, out, err = run.finish()
            self.assertEqual(code, 0, out + err)
            self.assertRegex(out, r"\Apellinor2 \S+\n\n" + re.escape(device.connected + DONE + POWER_CYCLE) + r"\Z")
            self.assertEqual(self.power(run), RAMP_UP + RAMP_DOWN)
            device.assertClosed(run)
            self.assertNoViolation(run)
            self.assertEqual(device.power_register(), ROM_OFF)
            fuses = device.fuses()
            self.assertEqual(fuses[37:39], le(bytes([0, 0, 0, 0, 0, 1, check_code(1 << 40), 0])))
            self.assertEqual(fuses[32:34], [0, 0x200])
            self.assertEqual(fuses[58], ord("A"))

    def plug_in_threads_block_the_terminals_stops(self, device):
        """Held at the ramp up's last step, each thread of the tool but the main one (the plug-in's own)
        blocks SIGTTOU and SIGTTIN, so that its lines go out to a terminal under stty tostop, and nothing
        else (the tool starts with no signal blocked): a held signal that lands there reaches the handler
        that notes it. Returns the run."""
        device.set(*BLANK_MAC)
        with device.start("-n", "A", "-m", "0:0:0:0:0:2") as run:
            run.read_until(RAMPED_UP)
            masks = {tid: int(fields["SigBlk"], 16) for tid, fields in run.threads().items() if tid != run.proc.pid}
            self.assertTrue(masks, "the plug-in started no thread")
            self.assertEqual({tid: hex(mask) for tid, mask in masks.items()},
                             {tid: hex(TERMINAL_STOPS) for tid in masks})
            code, out, err = run.finish()
            self.assertEqual(code, 0, out + err)
            self.assertEqual(self.power(run), RAMP_UP + RAMP_DOWN)
            device.assertClosed(run)
        return run


class ModelDevice:
    """The device of RblAnyDevice's rows when its chip is the case's own model (the PCI stand-in, a J3
    adapter): the chip set and read with kvsim; closed as assertClosed checks (by default, the trace's
    last call)."""

    def __init__(self, case, assertClosed=None, device=(), env=None, connected=CONNECTED):
        self.case = case
        self.assertClosed = assertClosed or case.assertHwClosed
        self.device = device
        self.env = env
        self.connected = connected

    def set(self, *knobs):
        self.case.kvsim("init")
        self.case.kvsim("set", *knobs)

    def fuses(self):
        return self.case.fuses()

    def power_register(self):
        return self.case.power_register()

    def start(self, *args, **how):
        return HeldRun(self.case, "pellinor2", *self.device, *args, env=self.env, **how)


class RblCase(FuseToolCase, RblAnyDevice):
    def pellinor2(self, *args, **kw):
        return self.tool("pellinor2", *args, **kw)

    def power_register(self):
        return self.kvsim("get", "reg.0x3360").out

    def assertRampedAround(self, result, burns=True):
        """The ramp up, then the burns, then the ramp down, as the boot ROM carried them out."""
        lines = [line for line in result.trace if line.startswith(("ev efuse vddq", "ev efuse burn"))]
        kinds = ["vddq" if line.startswith("ev efuse vddq") else "burn" for line in lines]
        up, down = len(RAMP_UP), len(RAMP_DOWN)
        self.assertEqual(self.power(result), RAMP_UP + RAMP_DOWN)
        self.assertEqual(kinds[:up], ["vddq"] * up)
        self.assertEqual(kinds[-down:], ["vddq"] * down)
        self.assertEqual(set(kinds[up:-down]), {"burn"} if burns else set())
        # the power found off right after the open; then each ramp's starting level, and the register
        # read back after it holding the ramp's last control word
        reads = [v for k, a, v in result.bus() if k == "rd" and a == 0x3360]
        self.assertEqual(reads, [0x01000000, 0x01000000, 0x00120001, 0x00120001, 0x01000000])


class Burns(RblCase):
    def test_mac_address(self):
        self.kvsim("set", "fuse.32=0", "fuse.33=0")
        r, out = self.pellinor2("-m", "01:02:03:04:05:06")
        self.assertEqual(out, DONE + POWER_CYCLE)
        self.assertEqual(self.fuses()[32:34], [0x04030201, 0x00000605])
        self.assertRampedAround(r)
        self.assertEqual([v for k, a, v in r.bus() if k == "wr" and a == 0x3040], [0x201])   # maintenance reset
        self.assertIn("entered (sequence 0x0000, state 0)", self.events(r, "ev boot maintenance "))
        gal, text = self.tool("galvori2", "-f", "structured")
        self.assertIn("MAC Address\t\t:01 02 03 04 05 06 \n", text)

    def test_serial_number(self):
        r, out = self.pellinor2("-n", "KVC601-SN-000123")
        self.assertEqual(out, DONE + POWER_CYCLE)
        self.assertEqual(self.fuses()[58:64], le(b"KVC601-SN-000123".ljust(24, b"\0")))
        self.assertRampedAround(r)

    def test_override_addresses(self):
        """Override 1 in fuse bytes 148-153 with its check byte, then override 2 in 156-161."""
        r, out = self.pellinor2("--maco1", "01:02:03:04:05:06")
        self.assertEqual(out, DONE + POWER_CYCLE)
        self.assertEqual(check_code(0x060504030201), 0x15)
        self.assertEqual(self.fuses()[37:39], le(bytes([1, 2, 3, 4, 5, 6, 0x15, 0])))
        self.assertRampedAround(r)
        r, out = self.pellinor2("--maco2", "A0:B1:C2:D3:E4:F5")
        self.assertEqual(out, DONE + POWER_CYCLE)
        self.assertEqual(self.fuses()[39:41], le(bytes([0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5,
                                                         check_code(0xF5E4D3C2B1A0), 0])))
        gal, text = self.tool("galvori2", "-f", "structured")
        self.assertIn("MAC Override Address1\t:01 02 03 04 05 06 \n", text)
        self.assertIn("MAC Override Address2\t:A0 B1 C2 D3 E4 F5 \n", text)

    def test_all_built_ins_in_order(self):
        self.kvsim("set", "fuse.32=0", "fuse.33=0")
        r, out = self.pellinor2("--maco1", "0:0:0:0:0:1", "-n", "X", "-m", "02:00:00:00:00:01")
        self.assertEqual(out, DONE + POWER_CYCLE)
        codes = [e.split()[1] for e in self.events(r, "ev boot maintenance ") if e.startswith("command ")]
        self.assertEqual(codes, ["4", "2", "5", "5", "4"])
        fuses = self.fuses()
        self.assertEqual(fuses[32:34], [0x00000002, 0x00000100])
        self.assertEqual(fuses[37:39], le(bytes([0, 0, 0, 0, 0, 1, check_code(1 << 40), 0])))
        self.assertEqual(fuses[58], ord("X"))


class FilesAndSequence(RblCase):
    def test_command_files(self):
        """A file of fuse rows between the ramps; with -e before it, VDDQ and MAC address files run and
        no ramp is made, and -m is accepted but not sent."""
        rows = self.command_file("rows.bin", words(6, 5, 0, 20, 0x11223344, 0x55667788))
        r, out = self.pellinor2(rows)
        self.assertEqual(out, DONE + POWER_CYCLE)
        self.assertEqual(self.fuses()[54:56], [0x11223344, 0x55667788])
        self.assertRampedAround(r)

        self.kvsim("init")
        self.kvsim("set", "fuse.32=0", "fuse.33=0")
        up = self.command_file("up.bin", vddq_up())
        mac = self.command_file("mac.bin", MAC_FILE)
        down = self.command_file("down.bin", vddq_down())
        r, out = self.pellinor2("-e", "-m", "0A:0B:0C:0D:0E:0F", up, mac, down)
        self.assertEqual(out, DONE)
        self.assertEqual(self.fuses()[32:34], [0x44332211, 0x00006655])
        codes = [e.split()[1] for e in self.events(r, "ev boot maintenance ") if e.startswith("command ")]
        self.assertEqual(codes, ["4", "2", "4"])
        # the tool made no ramp of its own: it only read the power right after the open
        self.assertEqual([(k, v) for k, a, v in r.bus() if a == 0x3360], [("rd", 0x01000000)])

    def test_sequence_wraps(self):
        self.kvsim("set", "boot.maintenance.sequence=0x7FFF")
        r, out = self.pellinor2("-n", "A")
        self.assertEqual(out, DONE + POWER_CYCLE)
        done = [e for e in self.events(r, "ev boot maintenance ") if e.startswith("command ")]
        self.assertEqual([e.rsplit(" ", 1)[1] for e in done], ["0x0000", "0x0001", "0x0002"])

    def test_skip_reset(self):
        """-s finds the boot ROM where the last run left it; on a chip not in maintenance mode it stops."""
        self.pellinor2("-n", "A")
        r, out = self.pellinor2("-s", "-n", "AB")
        self.assertEqual(out, DONE + POWER_CYCLE)
        self.assertEqual([a for k, a, v in r.bus() if k == "wr" and a in (0x3000, 0x3040)], [])
        self.assertEqual(self.fuses()[58], 0x4241)
        self.kvsim("init")
        r, out = self.pellinor2("-s", "-n", "A", code=76)
        self.assertEqual(out, "Error: RBL is not in maintanace mode\n")
        self.assertEqual(self.power(r), [])


class Refusals(RblCase):
    def test_command_file_checks(self):
        """Every check gives its message before the device is opened."""
        cases = [
            ("short.bin", words(3, 1, 0), [], 61, "Command should be at least 4 dwords"),
            ("odd.bin", words(4, 1, 0, 0) + b"\0", [], 61, "File size should be a multiple of 4"),
            ("long.bin", words(4, 1, 0, 0, 0), [], 61, "File length and command length (first dword) are inconsistent"),
            ("code.bin", words(4, 7, 0, 0), [], 61, "Incorrect (unknown) command code"),
            ("code0.bin", words(4, 0, 0, 0), [], 61, "Incorrect (unknown) command code"),
            ("vddq.bin", words(5, 4, 0, 1, 100), [], 61, "VDDQ and MAC address commands are not permitted"),
            ("mac.bin", words(5, 2, 1, 0, 0), [], 61, "VDDQ and MAC address commands are not permitted"),
            ("mac2.bin", words(5, 2, 1, 0, 0), ["AFTER-e"], 61, "VDDQ and MAC address commands are not permitted"),
        ]
        for name, data, where, code, text in cases:
            with self.subTest(name=name):
                path = self.command_file(name, data)
                args = [path, "-e"] if where else [path]
                r, out = self.pellinor2(*args, code=code, opened=False)
                self.assertEqual(out, "Error '%s': %s\n" % (path, text))
                self.assertEqual(r.calls(), [])
        missing = os.path.join(self.dir, "missing.bin")
        r, out = self.pellinor2("-n", "A", missing, code=67, opened=False)
        self.assertEqual(out, "Error: Failed to open file '%s' for reading\n" % missing)

    def test_command_line(self):
        cases = [
            (["--maco1", "1:2:3:4:5:6", "--maco2", "1:2:3:4:5:6"], 1,
             "Error: Override one MAC address at a time not both.\n"),
            ([], 1, "Error: No commands are provided\n"),
            (["-e", "-m", "1:2:3:4:5:6"], 1, "Error: No commands are provided\n"),
            (["-m", "1:2:3:4:5"], 61, "Error: Failed to parse MAC address - '1:2:3:4:5'\n"),
            (["-n", "A" * 25], 61, "Error: Failed to parse Serial Number - '%s'\n" % ("A" * 25)),
            (["--maco1", "x"], 61, "Error: Failed to parse MAC address MAC1\n"),
            (["--maco2", "1:2:3:4:5:-6"], 61, "Error: Failed to parse MAC address MAC2\n"),
            (["-t", "usb", "-n", "A"], 1, "Error: Unrecognized HW Interface type - 'usb'\n"),
            (["-x"], 1, ""),
        ]
        for args, code, text in cases:
            with self.subTest(args=args):
                r, out = self.pellinor2(*args, code=code, opened=False)
                self.assertEqual(out, text)
                self.assertEqual(r.calls(), [])

    def test_help(self):
        r, out = self.pellinor2("-h", opened=False)
        self.assertUsage(out, "pellinor2/usage.txt")
        r, out2 = self.pellinor2("--help", "-n", "A", opened=False)
        self.assertEqual(out2, out)

    def test_serial_of_24_characters(self):
        r, out = self.pellinor2("-n", "ABCDEFGHIJKLMNOPQRSTUVWX")
        self.assertEqual(self.fuses()[58:64], le(b"ABCDEFGHIJKLMNOPQRSTUVWX"))


class Faults(RblCase):
    def test_boot_rom_refusals(self):
        """Nothing is burned, and no ramp is handed over when the boot ROM cannot take it."""
        cases = [
            ("boot.maintenance=unsupported", 72, "Error: RBL maintanace mode is not supported on this system\n"),
            ("boot.maintenance=busy", 76, "Error: Can't execute RBL maintenance command, RBL is busy\n"),
            ("boot.maintenance=9", 76, "Error: RBL maintanace finished with error - 9\n"),
        ]
        for knob, code, text in cases:
            with self.subTest(knob=knob):
                self.kvsim("init")
                self.kvsim("set", knob, *BLANK_MAC)
                before = self.fuses()
                r, out = self.pellinor2("-m", "1:2:3:4:5:6", code=code)
                self.assertEqual(out, text)
                self.assertEqual(self.fuses(), before)
                self.assertEqual(self.power(r), [])


class RampDown(RblCase):
    def test_blank_first_override_is_refused_and_ramped_down(self):
        before = self.fuses()
        r, out = self.pellinor2("--maco2", "1:2:3:4:5:6", code=72)
        self.assertEqual(out, "First MAC override field is blank, please update it first \n")
        self.assertEqual(self.fuses(), before)
        self.assertRampedAround(r, burns=False)

    def test_failure_after_the_ramp_up_ramps_down(self):
        """A fuse read that times out (the one before --maco2, at dword 37) still ends with the power
        off."""
        self.kvsim("set", "fuse.37=1", "efuse.read.busy=forever@0x25")
        r, out = self.pellinor2("--maco2", "1:2:3:4:5:6", code=68)
        self.assertEqual(out, "Error: Failed to read eFuse from HW\n")
        self.assertRampedAround(r, burns=False)
        self.assertEqual(self.power_register(), ROM_OFF)

    def test_boot_rom_errors_end_with_the_hosts_ramp_down(self):
        """A boot ROM left in an error state takes no ramp down: the host ramps the power down through
        the same register, and the status stays that of the first failure."""
        bad_row = words(6, 5, 0, 3, 0x04030201, 0x00140605)   # override row with a wrong check byte
        cases = [
            # (knobs, arguments, the boot ROM's error)
            (["boot.maintenance=3@2", *BLANK_MAC], ["-m", "1:2:3:4:5:6"], 3),
            (["boot.maintenance=2@2", *BLANK_MAC], ["-m", "1:2:3:4:5:6"], 2),
            (["boot.maintenance=3@5", *BLANK_MAC], ["-m", "1:2:3:4:5:6", "-n", "A"], 3),
            ([], ["FILE"], 4),
        ]
        for knobs, args, error in cases:
            with self.subTest(knobs=knobs, args=args):
                self.kvsim("init")
                if knobs:
                    self.kvsim("set", *knobs)
                path = self.command_file("bad.bin", bad_row)
                before = self.fuses()
                r, out = self.pellinor2(*[path if a == "FILE" else a for a in args], code=76)
                self.assertEqual(out, "Error: RBL maintanace finished with error - %d\n" % error * 2)
                self.assertEqual(self.power(r), RAMP_UP + HOST_DOWN)
                self.assertEqual(self.power_register(), HOST_OFF)
                if "-n" in args:   # the MAC address went in before the serial number failed
                    self.assertEqual(self.fuses()[32:34], [0x04030201, 0x00000605])
                else:
                    self.assertEqual(self.fuses(), before)

    def test_power_still_up_after_the_hosts_ramp_down_is_said(self):
        """When the host's writes do not reach the power control either, the power is still up: that is
        said, and the status stays the boot ROM's. On is the power-down bit clear or any level."""
        cases = [
            # (the power register before the run, the boot ROM's failing command, the register after)
            (None, 2, FULL),
            ("0x00000001", 4, "0x00000001\n"),
            ("0x01120000", 4, "0x01120000\n"),
        ]
        for preset, failing, after in cases:
            with self.subTest(preset=preset):
                self.kvsim("init")
                self.kvsim("set", "boot.maintenance=3@%d" % failing, "efuse.vddq=stuck", *BLANK_MAC)
                if preset:
                    self.kvsim("set", "reg.0x3360=" + preset)
                r, out = self.pellinor2("-m", "1:2:3:4:5:6", code=76)
                self.assertEqual(out, ROM_ERROR % 3 * 2 + "Error: Failed to ramp down VDDQ\n")
                if preset is None:
                    self.assertEqual(self.power(r)[:len(RAMP_UP)], RAMP_UP)
                self.assertEqual(self.power_register(), after)

    def test_command_wait_ends_when_the_boot_rom_asks_for_the_next(self):
        """Each command's wait ends as soon as the boot ROM has finished it: a whole run reads the boot
        ROM's status a few times per command, not for the 5 s budget of each."""
        self.kvsim("set", *BLANK_MAC)
        r, out = self.pellinor2("-m", "02:1D:6A:4B:37:90")
        self.assertEqual(out, DONE + POWER_CYCLE)
        self.assertLessEqual(len([1 for k, a, v in r.bus() if k == "rd" and a == 0x33E4]), 190)


class CommandFileRamps(RblCase):
    """With -e the files' own VDDQ commands raise and lower the power. A run that stops early once one
    was handed over (a failure, a signal) ends with the power off, through the boot ROM or else the
    host; a run that succeeds leaves the power where its files left it."""

    def files(self, *data):
        return [self.command_file("%d.bin" % i, d) for i, d in enumerate(data)]

    def test_failure_after_a_files_ramp_up_ends_with_the_power_off(self):
        self.kvsim("set", "boot.maintenance=3@2", *BLANK_MAC)
        before = self.fuses()
        r, out = self.pellinor2("-e", *self.files(vddq_up(), MAC_FILE, vddq_down()), code=76)
        # The MAC address command fails; the boot ROM, left in its error state, takes no ramp down.
        self.assertEqual(out, ROM_ERROR % 3 * 2)
        self.assertEqual(self.power(r), RAMP_UP + HOST_DOWN)
        self.assertEqual(self.power_register(), HOST_OFF)
        self.assertEqual(self.fuses(), before)

    def test_success_leaves_the_power_to_the_files(self):
        r, out = self.pellinor2("-e", *self.files(vddq_up()))
        self.assertEqual(out, DONE)
        self.assertEqual(self.power(r), RAMP_UP)
        self.assertEqual(self.power_register(), FULL)

    def test_signal_after_a_files_vddq_command_waits_and_ends_with_the_power_off(self):
        # Two fuse-row commands after the MAC address: more trace than the held pipe takes, so the
        # signal is there before the run ends, however fast the tool goes.
        rows = [words(6, 5, 0, 20, 0x11, 0x22), words(6, 5, 0, 22, 0x33, 0x44)]
        cases = [
            # (files, the power's steps: the boot ROM ramps down only what the files left up)
            ([vddq_up(), MAC_FILE, *rows], RAMP_UP + RAMP_DOWN),
            ([vddq_up(), MAC_FILE, *rows, vddq_down()], RAMP_UP + RAMP_DOWN),
        ]
        for data, steps in cases:
            with self.subTest(files=len(data)):
                self.kvsim("init")
                self.kvsim("set", *BLANK_MAC)
                run = HeldRun(self, "pellinor2", "-e", *self.files(*data))
                run.read_until(RAMPED_UP)
                run.proc.send_signal(signal.SIGTERM)
                code, out, err = run.finish()
                self.assertEqual(code, -signal.SIGTERM, out + err)
                self.assertTrue(out.endswith(CONNECTED + DONE), out)
                power = self.power(run)
                self.assertEqual(power, steps)
                self.assertEqual(run.lines[-1], "call HW_Close")
                self.assertEqual(self.power_register(), ROM_OFF)
                self.assertEqual(self.fuses()[32:34], [0x44332211, 0x00006655])
                self.assertEqual(self.fuses()[54:58], [0x11, 0x22, 0x33, 0x44])

    def test_blocked_signal_leaves_the_power_to_the_files(self):
        """A signal the tool starts with blocked, sent once the files' ramp up is done, never takes
        effect: the run succeeds and leaves the power up, as its files left it, found on (a killed
        run's) or off. Two fuse-row commands after the MAC address: more trace than the held pipe takes,
        so the signal is there before the run ends."""
        rows = [words(6, 5, 0, 20, 0x11, 0x22), words(6, 5, 0, 22, 0x33, 0x44)]
        cases = [
            # (the power found, the files' ramp up from there, its steps)
            ((), vddq_up(), RAMP_UP),
            ((KILLED_UP,), vddq_up(RAMP[-1]), RAMP_UP_AT_FULL),
        ]
        for found, ramp, steps in cases:
            with self.subTest(found=found):
                self.kvsim("init")
                self.kvsim("set", *BLANK_MAC, *found)
                run = HeldRun(self, "pellinor2", "-e", *self.files(ramp, MAC_FILE, *rows), blocked=(signal.SIGTERM,))
                run.read_until(RAMPED_UP)
                run.proc.send_signal(signal.SIGTERM)
                code, out, err = run.finish()
                self.assertEqual(code, 0, out + err)
                self.assertEqual(out[out.index("\n\n") + 2:], CONNECTED + DONE)
                self.assertEqual(self.power(run), steps)
                self.assertEqual(run.lines[-1], "call HW_Close")
                self.assertEqual(self.power_register(), FULL)
                self.assertEqual(self.fuses()[32:34], [0x44332211, 0x00006655])
                self.assertEqual(self.fuses()[54:58], [0x11, 0x22, 0x33, 0x44])
                self.assertNoViolation(run)


class AfterAKill(RblCase):
    """A run killed with the power up (SIGKILL cannot be held) leaves it up. The next run that stops
    before a ramp of its own switches it off from the host (no reset, nothing sent to the boot ROM for
    it), and ends with its own status."""

    def test_run_that_stops_before_its_ramp_up_switches_the_power_off(self):
        mac = ["-m", "1:2:3:4:5:6"]
        cases = [
            # (knobs, arguments, status, output)
            (["fuse.32=0x80000000", "fuse.33=0"], mac, 69, refusal(32, 0x80000000, 0x04030201)),
            (["efuse.read.busy=forever"], mac, 68, "Error: Failed to read eFuse from HW\n"),
            (["boot.rbl=never", *BLANK_MAC], mac, 70, "Error: RBL failed to start after issuing reset\n"),
            (["boot.maintenance=unsupported", *BLANK_MAC], mac, 72,
             "Error: RBL maintanace mode is not supported on this system\n"),
            (["boot.maintenance=9", *BLANK_MAC], mac, 76, ROM_ERROR % 9),
            (["boot.maintenance=busy", *BLANK_MAC], mac, 76,
             "Error: Can't execute RBL maintenance command, RBL is busy\n"),
            (["boot.maintenance=3@5"], ["-e", "ROWS"], 76, ROM_ERROR % 3),
        ]
        rows = self.command_file("rows.bin", words(6, 5, 0, 20, 1, 2))
        for knobs, args, code, text in cases:
            with self.subTest(knobs=knobs):
                self.kvsim("init")
                self.kvsim("set", "reg.0x3360=0x00120001", *knobs)
                r, out = self.pellinor2(*[rows if a == "ROWS" else a for a in args], code=code)
                self.assertEqual(out, text)
                self.assertEqual(self.power(r), HOST_DOWN)
                self.assertEqual(self.power_register(), HOST_OFF)

    def test_power_that_stays_on_is_said(self):
        self.kvsim("set", "reg.0x3360=0x00120001", "efuse.vddq=stuck", "boot.maintenance=unsupported")
        r, out = self.pellinor2("-n", "A", code=72)
        self.assertEqual(out, "Error: RBL maintanace mode is not supported on this system\n"
                              "Error: Failed to ramp down VDDQ\n")
        self.assertEqual(self.power_register(), FULL)

    def test_power_already_off_is_left_alone(self):
        r, out = self.pellinor2("-n", "A", "-s", code=76)
        self.assertEqual(out, "Error: RBL is not in maintanace mode\n")
        self.assertEqual([(k, a) for k, a, v in r.bus() if a == 0x3360], [("rd", 0x3360)])


class InterruptedAfterAKill(RblCase):
    """A run that finds the power up (0x3360, read right after the open) holds signals from there on, as
    in a burn: one that comes before the run's own ramp up stops it with the power switched off."""

    def test_signal_before_the_ramp_up(self):
        self.interrupt_before_the_ramp_up(ModelDevice(self))

    def test_power_is_read_right_after_the_open(self):
        """The read of 0x3360 is the run's first access after the open, before the field check."""
        r, out = self.pellinor2("-n", "A")
        self.assertEqual(r.bus()[0], ("rd", 0x3360, 0x01000000))

    def test_failure_with_a_signal_waiting_keeps_its_message(self):
        """Ctrl-C at a field check whose read never ends: the read still runs out its time-out, and the run
        ends as a failed run after a kill does (its message, the host's switch-off), then by the signal."""
        self.kvsim("set", KILLED_UP, "efuse.read.busy=forever", *BLANK_MAC)
        run = HeldRun(self, "pellinor2", "-m", "1:2:3:4:5:6")
        run.read_until(FIRST_READ)
        run.proc.send_signal(signal.SIGINT)
        code, out, err = run.finish()
        self.assertEqual(code, -signal.SIGINT, out + err)
        self.assertTrue(out.endswith(CONNECTED + "Error: Failed to read eFuse from HW\n"), out)
        self.assertEqual(self.power(run), HOST_DOWN)
        self.assertEqual(run.lines[-1], "call HW_Close")
        self.assertEqual(self.power_register(), HOST_OFF)

    def test_signal_during_the_files_waits_and_ends_with_the_power_off(self):
        """With -e, a signal after the first command waits: the files all run, and the power (not the
        files' doing) is switched off from the host before the signal ends the run. One the tool
        starts with blocked stops nothing: the run succeeds and leaves the power as the files left it.
        Four fuse-row commands: more trace after the first than the held pipe takes, so the signal is
        there before the run ends."""
        files = [self.command_file("%d.bin" % row, words(6, 5, 0, row, 0x11, 0x22)) for row in (20, 22, 24, 26)]
        cases = [
            # (signals the tool starts with blocked, status, the power's steps, the power register)
            ((), -signal.SIGTERM, HOST_DOWN, HOST_OFF),
            ((signal.SIGTERM,), 0, [], FULL),
        ]
        for blocked, status, steps, register in cases:
            with self.subTest(blocked=blocked):
                self.kvsim("init")
                self.kvsim("set", KILLED_UP)
                run = HeldRun(self, "pellinor2", "-e", *files, blocked=blocked)
                run.read_until("ev boot maintenance command 5 (6 dwords) done, sequence 0x0001")
                run.proc.send_signal(signal.SIGTERM)
                code, out, err = run.finish()
                self.assertEqual(code, status, out + err)
                self.assertTrue(out.endswith(CONNECTED + DONE), out)
                self.assertEqual(self.power(run), steps)
                self.assertEqual(run.lines[-1], "call HW_Close")
                self.assertEqual(self.power_register(), register)
                self.assertEqual(self.fuses()[54:62], [0x11, 0x22] * 4)

    def test_untaken_signal_stops_nothing(self):
        """nohup's SIGHUP, ignored when the tool starts, or a signal its caller blocks, is no reason to
        stop: the run goes on and burns."""
        self.untaken_before_the_ramp_up(ModelDevice(self))


class FieldsAlreadyBurned(RblCase):
    """A fuse can only be set: a built-in command over a field that holds other bits would leave the
    union of both. It is refused before the chip is reset, with nothing sent to the boot ROM."""

    def test_field_holding_other_bits_is_refused(self):
        maco1 = le(bytes([1, 2, 3, 4, 5, 6, 0x15, 0]))
        maco_next = bytes([1, 2, 3, 4, 5, 7])
        check_next = check_code(int.from_bytes(maco_next, "little"))
        cases = [
            # (fuses set beforehand, arguments, dword, requested)
            ({}, ["-m", "00:11:22:33:44:55"], 32, 0x33221100),   # the factory MAC address
            ({33: 0xABCD9037}, ["-m", "02:1D:6A:4B:37:80"], 33, 0xABCD8037),   # bits 31:16 kept
            ({58: 0x4241}, ["-n", "A"], 58, 0x41),
            ({63: 0x01000000}, ["-n", "X"], 63, 0),   # the serial number's padding is burned as 0
            ({37: maco1[0], 38: maco1[1]}, ["--maco1", "01:02:03:04:05:07"], 38,
             0x00000705 | check_next << 16),
            ({39: 0x10}, ["--maco2", "01:02:03:04:05:06"], 39, 0x04030201),
            # the first refusal ends the run: -m is fine, -n is not
            ({32: 0, 33: 0, 60: 0x1}, ["-m", "1:2:3:4:5:6", "-n", "ABCD"], 60, 0),
        ]
        for preset, args, dword, requested in cases:
            with self.subTest(args=args):
                self.kvsim("init")
                if preset:
                    self.kvsim("set", *["fuse.%d=0x%X" % item for item in preset.items()])
                before = self.fuses()
                r, out = self.pellinor2(*args, code=69)
                self.assertEqual(out, refusal(dword, before[dword], requested))
                self.assertEqual(self.fuses(), before)
                self.assertEqual([a for k, a, v in r.bus() if k == "wr" and a in (0x3000, 0x3040, 0x3360)], [])
                self.assertEqual(self.events(r, "ev boot "), [])

    def test_field_holding_the_same_bits_passes(self):
        """A repeat run burns nothing new; the bits beside a field are not looked at: dword 33 bits
        31:16 beside the MAC address, the last byte of an override row."""
        cases = [
            ({}, ["-m", "02:1D:6A:4B:37:90"], {}),
            ({32: 0, 33: 0xFFFF0000}, ["-m", "1:2:3:4:5:6"], {32: 0x04030201, 33: 0xFFFF0605}),
            ({38: 0xFF000000}, ["--maco1", "01:02:03:04:05:06"], {37: 0x04030201, 38: 0xFF150605}),
            ({58: 0x41}, ["-n", "A"], {}),
        ]
        for preset, args, burned in cases:
            with self.subTest(args=args):
                self.kvsim("init")
                if preset:
                    self.kvsim("set", *["fuse.%d=0x%X" % item for item in preset.items()])
                expected = self.fuses()
                for dword, value in burned.items():
                    expected[dword] = value
                r, out = self.pellinor2(*args)
                self.assertEqual(out, DONE + POWER_CYCLE)
                self.assertEqual(self.fuses(), expected)
                self.assertRampedAround(r, burns=bool(burned))

    def test_command_files_are_not_checked(self):
        """A command file's rows are the user's own: burned over what is there (the union), and with -e,
        -m is neither sent nor checked."""
        self.kvsim("set", "fuse.54=0x1")
        rows = self.command_file("rows.bin", words(5, 5, 0, 20, 0x2))
        r, out = self.pellinor2(rows)
        self.assertEqual(out, DONE + POWER_CYCLE)
        self.assertEqual(self.fuses()[54], 0x3)
        r, out = self.pellinor2("-e", "-m", "00:11:22:33:44:55", self.command_file("none.bin", words(4, 1, 0, 0)))
        self.assertEqual(out, DONE)
        self.assertEqual([e for e in self.events(r, "ev efuse ") if e.startswith("read ")], [])

    def test_failed_read_ends_before_the_reset(self):
        self.kvsim("set", "efuse.read.busy=forever")
        before = self.fuses()
        r, out = self.pellinor2("-n", "A", code=68)
        self.assertEqual(out, "Error: Failed to read eFuse from HW\n")
        self.assertEqual([a for k, a, v in r.bus() if k == "wr" and a in (0x3040, 0x3360)], [])
        self.assertEqual(self.fuses(), before)

    def test_reads_only_the_fields_it_burns(self):
        r, out = self.pellinor2("-n", "A", "--maco1", "0:0:0:0:0:1")
        reads = [int(e.split()[2]) for e in self.events(r, "ev efuse ") if e.startswith("read dword ")]
        self.assertEqual(reads, list(range(58, 64)) + [37, 38])


class LateBootRom(RblCase):
    def test_command_counted_before_it_is_carried_out(self):
        """A boot ROM that counts a command when it takes it and is busy a while before it carries it
        out: the new sequence alone does not end the wait, its request for the next command does."""
        self.kvsim("set", "boot.maintenance.late=3")
        r, out = self.pellinor2("-n", "AB")
        self.assertEqual(out, DONE + POWER_CYCLE)
        self.assertEqual(self.fuses()[58], 0x4241)
        self.assertRampedAround(r)
        taken = [e for e in self.events(r, "ev boot maintenance ") if " taken, " in e]
        self.assertEqual(len(taken), 3)


class Interrupted(RblCase):
    """Signals once the ramp up is handed over wait until the power is down and the device closed; a
    SIGKILL leaves the power up, and the next run ramps it down."""

    def held(self, *args, knobs=(), **how):
        if knobs:
            self.kvsim("set", *knobs)
        run = HeldRun(self, "pellinor2", *args, **how)
        run.read_until(RAMPED_UP)
        return run

    def test_signal_during_the_commands_ends_after_the_boot_roms_ramp_down(self):
        """Every signal that would end the tool, a real-time one too; one the tool was started with
        ignored (nohup's SIGHUP) stays ignored, one it was started with blocked stays blocked, and the
        run ends as if it never came. So does a stop ignored or blocked."""
        cases = ([(sig, {}) for sig in STOPPING + (signal.SIGRTMIN + 1,)]
                 + [(signal.SIGHUP, {"ignored": (signal.SIGHUP,)}), (signal.SIGTERM, {"blocked": (signal.SIGTERM,)})]
                 + [(signal.SIGTSTP, {how: (signal.SIGTSTP,), "group": True}) for how in ("ignored", "blocked")])
        for sig, how in cases:
            with self.subTest(signal=sig, how=how):
                self.kvsim("init")
                run = self.held("-n", "A", "--maco1", "0:0:0:0:0:1", "-m", "0:0:0:0:0:2", knobs=BLANK_MAC, **how)
                run.proc.send_signal(sig)
                code, out, err = run.finish()
                self.assertEqual(code, 0 if how else -sig, out + err)
                self.assertTrue(out.endswith(CONNECTED + DONE + POWER_CYCLE), out)
                self.assertEqual(self.power(run), RAMP_UP + RAMP_DOWN)
                self.assertEqual(run.lines[-1], "call HW_Close")   # the device was closed first
                self.assertEqual(self.power_register(), ROM_OFF)
                self.assertEqual(self.fuses()[58], ord("A"))

    def test_signal_before_the_ramp_up_ends_the_run_at_once(self):
        """Before the power is raised nothing is held: Ctrl-C at the check's first eFuse read (which
        would wait out its time-out) ends the tool there, as SIGKILL does, and what it printed before
        the wait is out."""
        for sig in (signal.SIGINT, signal.SIGKILL):
            with self.subTest(signal=sig):
                self.kvsim("init")
                self.kvsim("set", "efuse.read.busy=forever", *BLANK_MAC)
                run = HeldRun(self, "pellinor2", "-m", "1:2:3:4:5:6")
                run.read_until("wr 00003344 00000001")   # the read request of dword 32
                run.proc.send_signal(sig)
                code, out, err = run.finish()
                self.assertEqual(code, -sig, out + err)
                self.assertRegex(out, r"\Apellinor2 \S+\n\n" + re.escape(CONNECTED) + r"\Z")
                self.assertEqual(self.power(run), [])
                self.assertEqual(self.power_register(), ROM_OFF)

    def test_stop_during_the_commands_waits_for_the_ramp_down(self):
        self.stop_during_the_burn(ModelDevice(self))

    def test_terminal_stops_sent_during_the_commands_wait_for_the_ramp_down(self):
        self.terminal_stops_sent_during_the_burn(ModelDevice(self))

    def test_background_run_at_a_tostop_terminal_prints_its_lines(self):
        """A run in the background during the burn (here the terminal's foreground group moves away
        from it there) at a terminal that stops background output (stty tostop): its lines during the
        burn still go to the terminal, and it ends 0, never stopped with the power up."""
        self.kvsim("set", *BLANK_MAC)
        run = HeldRun(self, "pellinor2", "-n", "A", "--maco1", "0:0:0:0:0:1", "-m", "0:0:0:0:0:2", runner=TERMINAL_JOB)
        run.read_until(RAMPED_UP)
        to_background(run)
        code, out, err = run.finish()
        self.assertEqual((code, err), (0, ""), out)
        self.assertTrue(out.endswith("\n" + CONNECTED + DONE + POWER_CYCLE), out)   # the plug-in's note before
        self.assertEqual(self.power(run), RAMP_UP + RAMP_DOWN)
        self.assertEqual(self.power_register(), ROM_OFF)
        self.assertEqual(self.fuses()[58], ord("A"))

    def test_reader_gone_ends_after_the_ramp_down(self):
        """Output into a pipe whose reader has gone (pellinor2 ... | head -1) waits the same way."""
        run = self.held("-n", "A", "--maco1", "0:0:0:0:0:1")
        self.assertTrue(run.proc.stdout.readline().startswith(b"pellinor2 "))
        run.proc.stdout.close()
        code, out, err = run.finish()
        self.assertEqual(code, -signal.SIGPIPE, err)
        self.assertEqual(self.power(run), RAMP_UP + RAMP_DOWN)
        self.assertEqual(self.power_register(), ROM_OFF)

    def test_killed_with_the_power_up_and_the_next_run_ramps_it_down(self):
        for tool in ("pellinor2", "harpent2"):
            with self.subTest(next=tool):
                self.kvsim("init")
                run = self.held("-m", "1:2:3:4:5:6", knobs=("boot.maintenance=busy@2",) + BLANK_MAC)
                run.proc.kill()
                code, out, err = run.finish()
                self.assertEqual(code, -signal.SIGKILL)
                self.assertTrue(out.endswith("\n\n" + CONNECTED), out)   # printed before the wait began
                self.assertEqual(self.power_register(), FULL)
                self.kvsim("set", "boot.maintenance=")
                if tool == "pellinor2":
                    r, out = self.pellinor2("-n", "A")
                    self.assertEqual(out, DONE + POWER_CYCLE)
                    self.assertEqual(self.power(r)[-len(RAMP_DOWN):], RAMP_DOWN)
                    self.assertEqual(self.power_register(), ROM_OFF)
                else:
                    mem = self.write("a.mem", "@00000040\n01 00 00 00\n")
                    r, out = self.tool("harpent2", mem)
                    self.assertTrue(out.endswith("eFuse burned and verified\n"), out)
                    self.assertEqual(self.power_register(), HOST_OFF)


class BurnChecks(RblCase):
    def test_boot_rom_checks_burns(self):
        """The boot ROM burns nothing without the programming power, nor an override row whose check
        byte is wrong."""
        rows = self.command_file("rows.bin", words(5, 5, 0, 20, 1))
        before = self.fuses()
        r, out = self.pellinor2("-e", rows, code=76, violations=True)
        self.assertEqual(out, "Error: RBL maintanace finished with error - 3\n")
        self.assertEqual([line for line in r.trace if line.startswith("VIOLATION")],
                         ["VIOLATION boot maintenance command 5 burns without full programming power "
                          "(0x3360 = 0x01000000)"])
        bad = self.command_file("bad.bin", words(6, 5, 0, 3, 0x04030201, 0x00140605))
        self.kvsim("init")
        r, out = self.pellinor2(bad, code=76)
        self.assertEqual(out, "Error: RBL maintanace finished with error - 4\n"
                              "Error: RBL maintanace finished with error - 4\n")
        self.assertEqual(self.fuses(), before)
