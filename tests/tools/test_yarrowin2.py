"""yarrowin2 as a user runs it against the controller model's SerDes statistics engine: the
calibration results the model was set up to give, the stages' register writes, the JSON document
(against the model's eye and byte for byte on a small scan), the summary, the save and restore of
0x4C100, another lane, another rate, the bypass path, single mode, the final codes, and the command
line."""
import json
import os
import resource
import signal
import subprocess
import time
import unittest

from kvtest import BIN
from yarrowin2_case import SMALL_SCAN, YarrowinCase, column_of, model_eye, summary

LANE0 = 0x44000


def field(mask_high, mask_low, value):
    mask = ((1 << (mask_high - mask_low + 1)) - 1) << mask_low
    return (mask, value << mask_low)


class Calibrations(YarrowinCase):
    def test_codes_the_model_was_set_to(self):
        self.kvsim("set", *SMALL_SCAN, "serdes.dcc.differential=140", "serdes.dcc.common=100", "serdes.iqc=73",
                   "serdes.slc.even=250,244,249,243", "serdes.slc.odd=253,245,251,241", "serdes.align=3")
        r, out = self.yarrowin2("--lane", "0", "-o", self.out_path)
        lines = out.splitlines()
        self.assertEqual(lines[1:13], [
            "DCC CALIBRATION: differential code = 140",
            "DCC CALIBRATION: common-mode code = 100",
            "ALIGNMENT: iter = 3, corr = 0.95",
            "IQC CALIBRATION: code = 73",
            "PATTERN CHECK: even patterns = 2",
            "PATTERN CHECK: odd patterns = 2",
            "PATTERN CHECK: all patterns = 2",
            "SLC CALIBRATION: even 1X/full code = 247, top = 250, bot = 244",
            "SLC CALIBRATION: even 0X code = 245, top = 249, bot = 243",
            "SLC CALIBRATION: odd 1X/full code = 248, top = 253, bot = 245",
            "SLC CALIBRATION: odd 0X code = 245, top = 251, bot = 241",
            "length_pttrn_list   2, num_dac_steps  15, num_phs_steps  53 ",
        ])

    def test_patterns_found(self):
        self.kvsim("set", *SMALL_SCAN, "serdes.patterns.even=6,4", "serdes.patterns.odd=4,2")
        r, out = self.yarrowin2("--lane", "0", "-o", self.out_path)
        self.assertIn("PATTERN CHECK: all patterns = 3\n", out)
        self.assertEqual(self.load_json()["pttrn_list"], [2, 4, 6])

    def test_stages_in_order(self):
        """The DCC and alignment stages write the lane's registers as the scan's recipe says."""
        self.kvsim("set", *SMALL_SCAN)
        r, _ = self.yarrowin2("--lane", "0", "-o", self.out_path)
        writes = self.lane_writes(r)
        start = next(i for i, (a, v) in enumerate(writes) if a == LANE0 + 0x2E4)
        n = 2047
        any_code = None

        def select(selector, code):
            return [(0x2F8, field(5, 0, selector)), (0x2EC, field(7, 0, code) if code is not None else None),
                    (0x320, field(0, 0, 1))]

        def calibrate(coarse, fine):
            steps = [(0x2EC, None), (0x320, field(0, 0, 1))]
            for _ in range(coarse + fine):
                steps += [(0x200, field(15, 15, 1)), (0x2EC, None), (0x320, field(0, 0, 1))]
            return steps + [(0x2EC, None), (0x320, field(0, 0, 1))]

        def mode(m, v, selector):
            return [(0x2E4, field(14, 13, m)), (0x2E4, field(4, 0, v)), (0x2F8, field(5, 0, selector))]

        expected = [
            (0x2E4, field(15, 15, 1)), (0x2E4, field(12, 12, 0)), (0x2E4, field(11, 11, 0)),
            (0x2E4, field(10, 10, 0)), (0x2E4, field(9, 5, 16)), (0x30C, field(1, 1, 0)), (0x30C, field(0, 0, 0)),
            (0x330, field(0, 0, 0)), (0x328, field(0, 0, 0)), (0x32C, field(0, 0, 1)), (0x2F4, field(0, 0, 1)),
            # the idle collection
            (0x200, field(14, 0, n)), (0x204, field(15, 0, 1)), (0x208, field(13, 10, 0)), (0x208, field(9, 5, 0)),
            (0x208, field(4, 0, 0)), (0x210, field(14, 14, 0)), (0x210, field(13, 13, 0)), (0x210, field(12, 10, 0)),
            (0x210, field(9, 6, 0)), (0x210, field(5, 5, 0)), (0x214, field(15, 14, 0)), (0x214, field(1, 1, 0)),
        ]
        expected += select(11, 128) + select(10, 128)
        expected += mode(1, 16, 11) + calibrate(7, 0) + mode(3, 30, 10) + calibrate(7, 0)
        expected += mode(1, 16, 11) + calibrate(0, 4) + mode(3, 30, 10) + calibrate(0, 4)
        expected += [(0x328, field(0, 0, 0)), (0x32C, field(0, 0, 0))]
        # alignment: the data collection, both SLC targets at 128, one passing collection
        expected += [
            (0x200, field(14, 0, n)), (0x204, field(15, 0, 0xFFFF)), (0x208, field(13, 10, 0xF)),
            (0x208, field(9, 5, 0)), (0x208, field(4, 0, 0)), (0x210, field(14, 14, 0)), (0x210, field(13, 13, 1)),
            (0x210, field(12, 10, 4)), (0x210, field(9, 6, 0)), (0x210, field(5, 5, 1)), (0x214, field(15, 14, 0)),
            (0x214, field(1, 1, 0)),
        ]
        expected += select(23, 128) + select(25, 128) + [(0x200, field(15, 15, 1))]
        got = writes[start:start + len(expected)]
        self.assertEqual(len(got), len(expected))
        for i, ((address, value), (offset, check)) in enumerate(zip(got, expected)):
            with self.subTest(step=i):
                self.assertEqual(address, LANE0 + offset)
                if check is not None:
                    mask, bits = check
                    self.assertEqual(value & mask, bits, hex(value))
        # The next writes belong to the IQC calibration.
        self.assertEqual(writes[start + len(expected)][0], LANE0 + 0x2E4)
        del any_code

    def test_alignment_that_never_passes(self):
        self.kvsim("set", *SMALL_SCAN, "serdes.align=never")
        r, out = self.yarrowin2("--lane", "0", "-o", self.out_path)
        self.assertIn("ALIGNMENT: iter = 321, corr = 0.20\n", out)
        strobes = [a for a, v in self.lane_writes(r) if a == LANE0 + 0x314]
        self.assertGreaterEqual(len(strobes), 321 * 40)


class SaveRegister(YarrowinCase):
    def test_saved_set_and_restored(self):
        self.kvsim("set", *SMALL_SCAN, "reg.0x4C100=0x1234")
        r, _ = self.yarrowin2("--lane", "0", "-o", self.out_path)
        accesses = [(k, v) for k, a, v in r.bus() if a == 0x4C100]
        self.assertEqual(accesses[:2], [("rd", 0x1234), ("wr", 0x4000)])
        self.assertEqual([x for x in accesses if x[0] == "wr"], [("wr", 0x4000), ("wr", 0x1234)])
        self.assertEqual(self.kvsim("get", "reg.0x4C100").out, "0x00001234\n")

    def test_not_accessible(self):
        """0x4C100 reading 0xDEADC0DE is left alone and the final codes come from 0x441B4/0x441B8."""
        for absent, selected in ((False, (0x5003C, 0x50040)), (True, (0x441B4, 0x441B8))):
            with self.subTest(absent=absent):
                self.kvsim("init")
                knobs = ["serdes.reg4c100=absent"] if absent else []
                self.kvsim("set", *SMALL_SCAN, *knobs, "reg.0x441B4=0x60", "reg.0x441B8=0x62", "reg.0x5003C=0x70",
                           "reg.0x50040=0x72", "reg.0x44188=0x1FC0")   # offset -2
                r, _ = self.yarrowin2("--lane", "0", "-o", self.out_path)
                self.assertEqual([k for k, a, v in r.bus() if a == 0x4C100 and k == "wr"], [] if absent else ["wr"] * 2)
                codes = self.events(r, "ev serdes lane 0 code selector 22 = ")[-1:] + \
                    self.events(r, "ev serdes lane 0 code selector 24 = ")[-1:]
                base = {0x441B4: 0x60, 0x441B8: 0x62, 0x5003C: 0x70, 0x50040: 0x72}
                self.assertEqual(codes, ["ev serdes lane 0 code selector 22 = %d" % (base[selected[0]] + 2),
                                         "ev serdes lane 0 code selector 24 = %d" % (base[selected[1]] + 2)])

    def test_other_lane(self):
        self.kvsim("set", *SMALL_SCAN)
        r, _ = self.yarrowin2("--lane", "2", "-o", self.out_path)
        lanes = {(a - 0x44000) // 0x400 for k, a, v in r.bus() if 0x44000 <= a < 0x45000}
        self.assertEqual(lanes, {2})
        self.assertEqual([a for k, a, v in r.bus() if a in (0x4C100, 0x4C900) and k == "wr"], [0x4C900, 0x4C900])
        self.assertTrue(self.events(r, "ev serdes lane 2 collection"))
        self.assertFalse(self.events(r, "ev serdes lane 0 "))


class Document(YarrowinCase):
    def test_values_are_the_models_eye(self):
        self.kvsim("set", *SMALL_SCAN)
        r, out = self.yarrowin2("--lane", "0", "-o", self.out_path)
        doc = self.load_json()
        rows, columns = len(doc["m_eye_vals"][0]), len(doc["m_eye_vals"][0][0])
        self.assertEqual((len(doc["pttrn_list"]), rows, columns), (2, 16, 53))
        collections = self.scan_collections(r)[-2 * rows * columns:]
        centre = column_of(39)   # the model's IQC crossing
        i = 0
        for p in range(2):
            for c in range(columns):
                for row in range(rows):
                    samples, count, column, code = collections[i]
                    i += 1
                    self.assertEqual(code, 248 - 8 + row)
                    self.assertEqual(count, round(samples * model_eye(column, code, centre)))
                    self.assertEqual("%.6f" % doc["m_eye_vals"][p][row][c], "%.6f" % (count / samples))
        # The scan's centre column is where the IQC calibration left the phase.
        self.assertEqual(collections[35 * rows][2], centre)

    def test_summary_from_the_document(self):
        self.kvsim("set", *SMALL_SCAN)
        r, out = self.yarrowin2("--lane", "0", "-o", self.out_path)
        lines = out.splitlines()
        self.assertEqual(lines[-4:-1], summary(self.load_json()))
        self.assertEqual(lines[-1], "SerDes Eye Monitor dumped to '%s'" % self.out_path)

    def test_golden_layout(self):
        self.kvsim("set", *SMALL_SCAN)
        r, out = self.yarrowin2("--lane", "0", "-o", self.out_path)
        with open(self.out_path, encoding="utf-8") as f:
            self.assertGolden(f.read(), "yarrowin2/small_scan.json")
        self.assertGolden(out.replace(self.out_path, "OUT"), "yarrowin2/small_scan.txt")

    def test_standard_output(self):
        self.kvsim("set", *SMALL_SCAN)
        r, out = self.yarrowin2("--lane", "0")
        start = out.index("{\n")
        end = out.index("}\n") + 2
        doc = json.loads(out[start:end])
        self.assertEqual((doc["phs_step"], doc["dac_step"], doc["data_msk"], doc["stat_len"]), (1, 1, "all", 2048))
        self.assertIn("SLC CALIBRATION: odd 0X code", out[:start])   # the calibration lines come first
        self.assertTrue(out.endswith("SerDes Eye Monitor dumped to 'stdout'\n"))

    def test_file_mode_follows_the_umask(self):
        """The -o file gets the mode a plain creation would give it, not the private mode of the
        temporary file it was written as."""
        self.kvsim("set", *SMALL_SCAN)
        for mask, mode in ((0o022, 0o644), (0o002, 0o664), (0o077, 0o600)):
            with self.subTest(umask=oct(mask)):
                path = os.path.join(self.dir, "eye-%o.json" % mask)
                proc = subprocess.run([os.path.join(BIN, "yarrowin2"), "--lane", "0", "-o", path],
                                      capture_output=True, text=True, env=self.env(),
                                      preexec_fn=lambda: os.umask(mask), timeout=120)
                self.assertEqual(proc.returncode, 0, proc.stdout[-300:] + proc.stderr)
                self.assertTrue(proc.stdout.endswith("SerDes Eye Monitor dumped to '%s'\n" % path), proc.stdout[-300:])
                self.assertEqual(oct(os.stat(path).st_mode & 0o7777), oct(mode))

    def test_no_samples(self):
        """A collection of 32768 samples shows 0 in the engine's 15-bit sample count."""
        self.kvsim("set", *SMALL_SCAN, "reg.0x4C100=0x1234")
        with open(self.out_path, "w") as f:
            f.write("old\n")
        r, out = self.yarrowin2("--lane", "0", "--stat_len", "32768", "-o", self.out_path, code=69)
        self.assertTrue(out.endswith("Error: SerDes statistics collection returned no samples\n"), out)
        self.assertEqual([v for k, a, v in r.bus() if a == 0x4C100 and k == "wr"], [0x4000, 0x1234])
        with open(self.out_path) as f:
            self.assertEqual(f.read(), "old\n")
        self.assertEqual([n for n in os.listdir(self.dir) if n.startswith("eye.json.")], [])


class LaneModes(YarrowinCase):
    """Scans at another rate, through the bypass path and in single mode: the calibration lines, the
    path and targets the lane is driven through, and the document against the model's eye."""

    def assertModelEye(self, result, doc, centre, eye_code=248, eye_height=5.0, columns_of=None, bypass=False):
        """Every value of the document is the model's eye at the phase column and odd code the scan set,
        and the summary lines are computed from the document."""
        patterns, rows, columns = len(doc["pttrn_list"]), len(doc["m_eye_vals"][0]), len(doc["m_eye_vals"][0][0])
        collections = self.scan_collections(result, bypass=bypass)[-patterns * rows * columns:]
        first_code = collections[0][3]
        i = 0
        for p in range(patterns):
            for c in range(columns):
                for row in range(rows):
                    samples, count, column, code = collections[i]
                    i += 1
                    self.assertEqual(code, first_code + row)
                    if columns_of is not None:
                        self.assertEqual(column, columns_of(c), (p, c))
                    expected = model_eye(column, code, centre, eye_code, height=eye_height)
                    self.assertEqual(count, round(samples * expected))
                    self.assertEqual("%.6f" % doc["m_eye_vals"][p][row][c], "%.6f" % (count / samples))

    def run_scan(self, *knobs):
        self.kvsim("set", *knobs)
        r, out = self.yarrowin2("--lane", "0", "-o", self.out_path)
        doc = self.load_json()
        lines = out.splitlines()
        self.assertEqual(lines[-4:-1], summary(doc))
        return r, lines, doc

    def test_rate_3_centres_the_alignment_and_shifts_by_8(self):
        # Aligned after 3 half-ring steps and for 2 more: centred at step 4, whose ring index is the
        # start's (16) again; no IQC search at this rate, so the scan starts at column 14 and every
        # column lies 8 before the last.
        r, lines, doc = self.run_scan(*SMALL_SCAN, "reg.0x44064=0x180", "serdes.align=3")
        self.assertEqual(lines[3:5], ["ALIGNMENT: iter = 4, corr = 0.95", "IQC CALIBRATION: code = 16"])
        self.assertEqual((doc["rate_rx"], doc["byp_rx"]), (3, 0))
        self.assertModelEye(r, doc, column_of(39), columns_of=lambda c: (14 - 8 * c) % 70)

    def test_bypass_path_and_targets(self):
        r, lines, doc = self.run_scan(*SMALL_SCAN, "reg.0x44064=0x4000", "serdes.align=3", "serdes.iqc=73")
        self.assertEqual(lines[1:11], [
            "DCC CALIBRATION: differential code = 131",
            "DCC CALIBRATION: common-mode code = 119",
            "ALIGNMENT: iter = 3, corr = 0.95",
            "IQC CALIBRATION: code = 73",
            "PATTERN CHECK: even patterns = 2",
            "PATTERN CHECK: odd patterns = 2",
            "PATTERN CHECK: all patterns = 2",
            "SLC CALIBRATION: even 1X/full code = 248, top = 250, bot = 246",
            "SLC CALIBRATION: odd 1X/full code = 248, top = 252, bot = 244",
            "length_pttrn_list   2, num_dac_steps  15, num_phs_steps  53 ",
        ])
        self.assertEqual((doc["rate_rx"], doc["byp_rx"]), (0, 1))
        selectors = {int(e.rsplit(" ", 3)[1]) for e in self.events(r, "ev serdes lane 0 code selector ")}
        self.assertEqual(selectors, {14, 15, 22, 24})
        phase_writes = {a - LANE0 for a, v in self.lane_writes(r) if a - LANE0 in (0x310, 0x314, 0x318, 0x31C)}
        self.assertEqual(phase_writes, {0x318, 0x31C})
        self.assertModelEye(r, doc, column_of(73), bypass=True)

    def test_single_mode_calibrates_half_a_ring_away(self):
        # One even pattern (4) and one odd (6): each side's two calibrations lie 40 phase steps apart
        # and its 0X code is its 1X code.
        r, lines, doc = self.run_scan("serdes.slc.even=250,6,250,6", "serdes.slc.odd=250,244,250,244",
                                      "serdes.eye.code=252", "serdes.eye.height=2", "serdes.patterns.even=4",
                                      "serdes.patterns.odd=6")
        self.assertEqual(lines[5:11], [
            "PATTERN CHECK: even patterns = 1",
            "PATTERN CHECK: odd patterns = 1",
            "PATTERN CHECK: all patterns = 2",
            "SLC CALIBRATION: even 1X/full code = 3, top = 0, bot = 6",
            "SLC CALIBRATION: odd 1X/full code = 252, top = 250, bot = 255",
            "length_pttrn_list   2, num_dac_steps   5, num_phs_steps  53 ",
        ])
        self.assertEqual(doc["pttrn_list"], [4, 6])
        writes = self.lane_writes(r)
        slc = next(i for i, (a, v) in enumerate(writes) if a == LANE0 + 0x208 and v & 0x1F == 2)
        scan = next(i for i, (a, v) in enumerate(writes) if i > slc and a == LANE0 + 0x208 and v & 0x1F == 6)
        strobes = [i for i, (a, v) in enumerate(writes[slc:scan]) if a == LANE0 + 0x314 and v & 1]
        self.assertEqual(len(strobes), 4 * 40)
        self.assertModelEye(r, doc, column_of(39), eye_code=252, eye_height=2.0)

    def test_final_codes_take_the_offset_rounded_down(self):
        # 0x44188 bits 12:0 in two's complement, bits 12:5 of it as the offset: -65 gives -3, -1 gives -1.
        for raw, offset in ((0x1FBF, -3), (0x1FFF, -1), (0x0041, 2)):
            with self.subTest(raw=hex(raw)):
                self.kvsim("init")
                r, _, _ = self.run_scan(*SMALL_SCAN, "reg.0x5003C=0x70", "reg.0x50040=0x72", "reg.0x44188=%#x" % raw)
                codes = self.events(r, "ev serdes lane 0 code selector 22 = ")[-1:] + \
                    self.events(r, "ev serdes lane 0 code selector 24 = ")[-1:]
                self.assertEqual(codes, ["ev serdes lane 0 code selector 22 = %d" % (0x70 - offset),
                                         "ev serdes lane 0 code selector 24 = %d" % (0x72 - offset)])


def file_size_limit(size):
    """For preexec_fn: writes past size bytes fail (EFBIG) rather than end the process."""
    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return limit


class FailedWrite(YarrowinCase):
    def test_file_that_cannot_be_written_whole(self):
        """A write that fails (here: past a file-size limit) leaves the old file and ends with 67."""
        self.kvsim("set", *SMALL_SCAN)
        with open(self.out_path, "w") as f:
            f.write("old\n")

        proc = subprocess.run([os.path.join(BIN, "yarrowin2"), "--lane", "0", "-o", self.out_path],
                              capture_output=True, text=True, env=self.env(), preexec_fn=file_size_limit(4096),
                              timeout=120)
        self.assertEqual(proc.returncode, 67, proc.stdout[-500:] + proc.stderr)
        self.assertTrue(proc.stdout.endswith("Error: Failed to write file '%s'\n" % self.out_path), proc.stdout[-300:])
        with open(self.out_path) as f:
            self.assertEqual(f.read(), "old\n")
        self.assertEqual([n for n in os.listdir(self.dir) if n.startswith("eye.json.")], [])

    def test_standard_output_that_cannot_be_written_whole(self):
        """Standard output to a file that takes the whole document but not the lines after it: the
        last of the output fails only at the final flush, which still ends the run with 67. Its error
        line goes to the same full file and is lost with the rest. (The model cannot write its state
        file back or all of its trace under that limit either, and says so on standard error.)"""
        self.kvsim("set", *SMALL_SCAN)
        whole, _ = self.yarrowin2("--lane", "0")
        end = whole.out.index("}\n") + 2   # the document's end
        self.assertTrue(whole.out.endswith("SerDes Eye Monitor dumped to 'stdout'\n"), whole.out[-300:])

        self.kvsim("init")
        self.kvsim("set", *SMALL_SCAN)
        path = os.path.join(self.dir, "stdout.txt")
        with open(path, "w") as out:
            proc = subprocess.run([os.path.join(BIN, "yarrowin2"), "--lane", "0"], stdout=out, stderr=subprocess.PIPE,
                                  text=True, env=self.env(), preexec_fn=file_size_limit(end + 16), timeout=120)
        with open(path, encoding="utf-8") as f:
            written = f.read()
        self.assertEqual(proc.returncode, 67, written[-300:] + proc.stderr)
        self.assertGreaterEqual(len(written), end)
        self.assertEqual(written, whole.out[:len(written)])
        self.assertNotIn("SerDes Eye Monitor dumped to 'stdout'\n", written)
        self.assertNoSanitizerReport(proc.stderr)


class Stops(YarrowinCase):
    """Ways a scan ends early: paths that never re-align, and a signal. (Label slow: one waits 10 s.)"""

    def test_paths_that_never_realign(self):
        self.kvsim("set", *SMALL_SCAN, "serdes.realign=never", "reg.0x4C100=0x1234")
        r, out = self.yarrowin2("--lane", "0", "-o", self.out_path)
        self.assertIn("WARNING: data / error paths re-alignment timeout\n", out)
        self.assertTrue(out.endswith("SerDes Eye Monitor dumped to '%s'\n" % self.out_path))
        self.assertEqual([v for k, a, v in r.bus() if a == 0x4C100 and k == "wr"], [0x4000, 0x1234])
        pulses = [v for a, v in self.lane_writes(r) if a == LANE0 + 0x2C4 and v & 0x2000]
        self.assertGreater(len(pulses), 10)

    def test_signal_during_the_scan(self):
        for sig, code in ((signal.SIGTERM, 143), (signal.SIGINT, 130)):
            with self.subTest(signal=sig):
                self.kvsim("init")
                self.kvsim("set", "reg.0x4C500=0x1234")   # lane 1; the factory codes: a scan of minutes
                with open(self.out_path, "w") as f:
                    f.write("old\n")
                self.clear_trace()
                # Ended with its row: the next row's kvsim would wait for the chip it holds.
                with self.spawn([os.path.join(BIN, "yarrowin2"), "--lane", "1", "-o", self.out_path],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=self.env()) as proc:
                    deadline = time.monotonic() + 60
                    while time.monotonic() < deadline and not self.scanning():
                        time.sleep(0.05)
                    proc.send_signal(sig)
                    out, err = proc.communicate(timeout=120)
                self.assertEqual(proc.returncode, code, out + err)
                self.assertTrue(out.endswith("Error: SerDes eye scan stopped by signal %d; the lane is restored, "
                                             "nothing was written\n" % sig), out[-300:])
                with open(self.out_path) as f:
                    self.assertEqual(f.read(), "old\n")
                self.assertEqual([n for n in os.listdir(self.dir) if n.startswith("eye.json.")], [])
                self.assertEqual(self.kvsim("get", "reg.0x4C500").out, "0x00001234\n")

    def scanning(self):
        """The scan's odd-code writes have begun (the trace shows the sweep's collections)."""
        if not os.path.exists(self.trace_path):
            return False
        with open(self.trace_path, encoding="utf-8", errors="replace") as f:
            return f.read().count("code selector 25 = ") > 40


class CommandLine(YarrowinCase):
    def test_help(self):
        for args in (["-h"], ["--help"], ["-help"], ["--lane", "0", "-h"]):
            with self.subTest(args=args):
                r, out = self.yarrowin2(*args, opened=False)
                self.assertUsage(out, "yarrowin2/usage.txt")
                self.assertEqual(r.trace, [])

    def test_refused_command_lines(self):
        program = os.path.join(BIN, "yarrowin2")
        missing = os.path.join(self.dir, "no", "such", "eye.json")
        cases = [
            (["-d", "PCI"], 1, "Error: --lane is not provided\n"),
            (["--lane", "4"], 65, "Error: Valid choices for --lane are 0, 1, 2, 3\n"),
            (["--lane", "0", "--stat_len", "0"], 65, "Error: Valid choices for --stat_len are [1-32768]\n"),
            (["--lane", "0", "--stat_len", "32769"], 65, "Error: Valid choices for --stat_len are [1-32768]\n"),
            (["--lane", "x"], 61, "Error: Failed to parse lane number - 'x'\n"),
            (["--lane", " -1"], 61, "Error: Failed to parse lane number - ' -1'\n"),
            (["--lane", "0x100000000"], 61, "Error: Failed to parse lane number - '0x100000000'\n"),
            (["--lane", "0", "--stat_len", "2k"], 61, "Error: Failed to parse stat length - '2k'\n"),
            (["-t", "pcI", "--lane", "0"], 1, "Error: Unrecognized HW Interface type - 'pcI'\n"),
            (["--lane", "0", "extra"], 1, "%s: unrecognized argument 'extra'\n" % program),
            (["--lane", "0", "-o", missing], 67, "Error: Failed to open file '%s' for writing\n" % missing),
            (["--lane"], 1, ""),
            (["--bogus"], 1, ""),
        ]
        for args, code, text in cases:
            with self.subTest(args=args):
                r, out = self.yarrowin2(*args, code=code, opened=False)
                self.assertEqual(out, text)
                self.assertEqual(r.trace, [])


if __name__ == "__main__":
    unittest.main()
