"""Tests of the register-map generator: every refusal on a small bad table, and the shapes it emits."""

import contextlib
import importlib.util
import io
import os
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.environ.get("REGMAPGEN", os.path.join(HERE, "..", "..", "lib", "regmap", "regmapgen.py"))
TABLES = os.path.join(os.path.dirname(GENERATOR), "tables")

module_source = importlib.util.spec_from_file_location("regmapgen", GENERATOR)
gen = importlib.util.module_from_spec(module_source)
module_source.loader.exec_module(gen)

SET = """include kv/tst
table   tst.regs 2
total   {total}
"""

# A small block that the generator accepts: 15 field-list and 8 register-list accessors.
HEAD = """# test block
block   tst
title   Test block
style   R
access  mac
fields  highest first
prefix  tst 0x0000-0x00FF
expect  registers {registers}, field list {fields}, register list {reglist}

| Address | Register | Fields (msb:lsb, highest first) |
|---|---|---|
"""
ROWS = """| 0x0000 | `tstControl` | 31 ro `tstBusy`, 7:4, 3-0 single bits |
| 0x0010 + 4*i, i = 0..3 | | 15:0 |
| 0x0020 | | 31:0 |
| 0x0024 | | no fields (register list only) |
"""
FIRST_ROW_LINE = HEAD.count("\n") + 1


def table(rows=ROWS, registers=4, fields=15, reglist=8, head=HEAD):
    return head.format(registers=registers, fields=fields, reglist=reglist) + rows


class TableSetCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def write(self, text, total=23, set_text=SET, name="tst.regs"):
        with open(os.path.join(self.dir.name, "regmap.set"), "w") as f:
            f.write(set_text.format(total=total))
        with open(os.path.join(self.dir.name, name), "w") as f:
            f.write(text)
        return self.dir.name

    def load(self, text, **kw):
        return gen.load(self.write(text, **kw))

    def accessors(self, text, **kw):
        table_set = self.load(text, **kw)
        return {a.name: a for b in table_set.blocks_by_table["tst.regs"] for a in b.accessors}


class Refusals(TableSetCase):
    """Each bad table is refused with the file and line of the row at fault."""

    CASES = [
        # (what, rows appended after the good ones, fragment of the message)
        ("unknown address form", "| 0x00G0 | | 1 |\n", "unknown address form"),
        ("unknown field form", "| 0x0030 | | 7:4 rw |\n", "unknown field form"),
        ("field written lsb:msb", "| 0x0030 | | 4:7 |\n", "is not msb:lsb"),
        ("mark run into the bits", "| 0x0030 | | 7:4ro |\n", "unknown field form"),
        ("unbalanced bit-array mark", "| 0x0030 | | 7:4 (bit array |\n", "unknown field form"),
        ("bit above 31", "| 0x0030 | | 32:30 |\n", "bit 32 is above 31"),
        ("single-bit run above 31", "| 0x0030 | | 33-30 single bits |\n", "bit 33 is above 31"),
        ("overlapping fields", "| 0x0030 | | 7:4, 5 |\n", "fields overlap at bit 5"),
        ("fields not highest first", "| 0x0030 | | 3, 7:4 |\n", "not written highest first"),
        ("named run of single bits", "| 0x0030 | | 3-0 single bits `tstX` |\n", "cannot carry a name"),
        ("two register names alike", "| 0x0030 | `tstControl` | 0 |\n", "defined twice"),
        ("settled name equal to a fallback", "| 0x0030 | | 1 `tstReg0034Bits0_0` |\n| 0x0034 | | 0 |\n",
         "defined twice"),
        ("family runs into a register", "| 0x0040 + 4*i, i = 0..3 | | 0 |\n| 0x0048 | | 0 |\n",
         "collides"),
        ("families run into each other", "| 0x0040 + 8*i, i = 0..3 | | 0 |\n| 0x0044 + 4*i, i = 0..1 | | 0 |\n",
         "collides"),
        ("rows out of order", "| 0x0030 | | 0 |\n| 0x002C | | 0 |\n", "not above the row before"),
        ("range with a wrong count", "| 0x0030-0x003C, every 4 (3 registers) | | 0 |\n", "holds 4 registers, not 3"),
        ("name without the block's prefix", "| 0x0030 | | 0 `rxThing` |\n", "does not start with a prefix"),
        ("address outside every prefix", "| 0x0100 | | 0 |\n", "lies in no prefix range"),
        ("row without fields", "| 0x0030 | | |\n", "row has no fields"),
        ("too few columns", "| 0x0030 | 0 |\n", "has 2 columns"),
        ("field array without a definition", "| 0x0030 | | field array |\n", "1 field arrays but 0 are defined"),
    ]

    def test_each_bad_row_is_refused_at_its_line(self):
        line = FIRST_ROW_LINE + ROWS.count("\n")
        for what, rows, fragment in self.CASES:
            with self.subTest(what):
                with self.assertRaises(gen.RegmapError) as caught:
                    self.load(table(ROWS + rows))
                text = str(caught.exception)
                self.assertIn(fragment, text)
                # The message names the table file and a line of the rows that were added.
                self.assertRegex(text, r"^tst\.regs:(%s):" % "|".join(str(line + k) for k in range(rows.count("\n"))))

    def test_counts_that_differ_from_the_expect_line(self):
        for what, kw, fragment in [
            ("field list", dict(fields=16), "has 15 field list accessors, its expect line says 16"),
            ("register list", dict(reglist=7), "has 8 register list accessors, its expect line says 7"),
            ("registers", dict(registers=5), "has 4 registers, its expect line says 5"),
        ]:
            with self.subTest(what):
                with self.assertRaises(gen.RegmapError) as caught:
                    self.load(table(**kw))
                self.assertIn(fragment, str(caught.exception))
                self.assertTrue(str(caught.exception).startswith("tst.regs:2:"))   # the block line

    def test_total_that_differs_from_the_set(self):
        with self.assertRaises(gen.RegmapError) as caught:
            self.load(table(), total=24)
        self.assertIn("regmap.set: the set has 23 accessors, its total line says 24", str(caught.exception))

    def test_same_name_in_two_blocks(self):
        second = HEAD.replace("block   tst", "block   tst2").replace("tst 0x0000-0x00FF", "tst 0x0100-0x01FF")
        rows = "| 0x0100 | `tstControl` | 0 |\n"
        with self.assertRaises(gen.RegmapError) as caught:
            self.load(table() + "\n" + table(rows, registers=1, fields=2, reglist=2, head=second), total=27)
        self.assertIn("accessor tstControlWrite is defined twice", str(caught.exception))

    FIELD_ARRAY_HEAD = "\n| Field array | Entries | Per register | Entry 0 bits | Pitch | Access |\n|---|---|---|---|---|---|\n"

    def test_field_array_refusals(self):
        for what, rows, arrays, fragment in [
            ("definition without a row", "", "| 0x0030 | 8 | 8 | 1:0 | 4 | |\n", "has no row that carries it"),
            ("field arrays with only one defined", "| 0x0030 | | field arrays |\n", "| 0x0030 | 8 | 8 | 1:0 | 4 | |\n",
             "has field arrays but 1 is defined"),
            ("entries beyond bit 31", "| 0x0030 | | field array |\n", "| 0x0030 | 8 | 8 | 2:0 | 5 | |\n",
             "is above 31"),
            ("entries overlapping each other", "| 0x0030 | | field array |\n", "| 0x0030 | 4 | 4 | 3:0 | 2 | |\n",
             "overlap"),
            ("entries over another field", "| 0x0030 | | 31:28, field array, 7 |\n",
             "| 0x0030 | 4 | 4 | 1:0 | 7 | |\n", "fields overlap at bit 7"),
            ("more registers than the row has", "| 0x0030 | | field array |\n", "| 0x0030 | 16 | 8 | 1:0 | 4 | |\n",
             "needs 2 consecutive registers; its row has 1"),
        ]:
            with self.subTest(what):
                with self.assertRaises(gen.RegmapError) as caught:
                    self.load(table(ROWS + rows) + self.FIELD_ARRAY_HEAD + arrays)
                self.assertIn(fragment, str(caught.exception))

    def test_command_line_exits_non_zero_with_the_place(self):
        directory = self.write(table(ROWS + "| 0x0030 | | 40 |\n"))
        err = io.StringIO()
        with contextlib.redirect_stderr(err):
            status = gen.main([directory, os.path.join(self.dir.name, "out")])
        self.assertEqual(status, 1)
        self.assertEqual(err.getvalue(), "regmapgen: error: tst.regs:%d: bit 40 is above 31\n"
                         % (FIRST_ROW_LINE + ROWS.count("\n")))
        self.assertFalse(os.path.exists(os.path.join(self.dir.name, "out")))


class StyleW(TableSetCase):
    """A block whose rows name the accessors they have: whole (write and read), whole ro, whole wo,
    setter-only fields (wo) beside getter-only ones (ro), and bit arrays with and without a setter."""

    HEAD = HEAD.replace("style   R", "style   W")
    ROWS = ("| 0x0000 | | whole, 7:4 wo, 3 ro, 2 |\n"
            "| 0x0010 + 0x80*i, no bound | | whole ro, 15:0 |\n"
            "| 0x0020-0x0028, every 0x8 (2 registers) | | whole wo |\n"
            "| 0x0030 | | 31:28 bit array, 27:24 ro bit array |\n")

    def test_names_shapes_and_order(self):
        got = self.accessors(table(self.ROWS, registers=5, fields=9, reglist=5, head=self.HEAD), total=14)
        self.assertEqual([(a.name, a.shape) for a in got.values()], [
            ("tstReg0000Bits7_4Set", "set"), ("tstReg0000Bits3_3Get", "get"),
            ("tstReg0000Bits2_2Set", "set"), ("tstReg0000Bits2_2Get", "get"),
            ("tstReg0010Bits15_0Set", "iset"), ("tstReg0010Bits15_0Get", "iget"),
            ("tstReg0030Bits31_28Set", "set"), ("tstReg0030Bits31_28Get", "bitget"),
            ("tstReg0030Bits27_24Get", "bitget"),
            ("tstReg0000Write", "write"), ("tstReg0000Read", "read"),
            ("tstReg0010Read", "iread"),
            ("tstReg0020Write", "write"), ("tstReg0028Write", "write"),
        ])
        self.assertEqual(gen.call_text(got["tstReg0030Bits27_24Get"]),
                         "return macBitRead(handle, 0x30u, (1u << ((24u + index) & 31u)) & 0xF000000u, "
                         "((24u + index) & 31u));")

    def test_refusals(self):
        for what, head, rows, fragment in [
            ("whole outside style W", HEAD, "| 0x0030 | | whole, 1 |\n", "belongs to a style W block only"),
            ("whole after a field", self.HEAD, "| 0x0030 | | 1, whole |\n", "one whole item, before its fields"),
            ("two whole items", self.HEAD, "| 0x0030 | | whole, whole ro |\n", "one whole item, before its fields"),
            ("field both ro and wo", self.HEAD, "| 0x0030 | | 1 ro wo |\n", "is both ro and wo"),
            ("row with no accessor", self.HEAD, "| 0x0030 | | no fields |\n", "has no accessor"),
        ]:
            with self.subTest(what):
                with self.assertRaises(gen.RegmapError) as caught:
                    self.load(table(rows, registers=1, fields=1, reglist=1, head=head), total=2)
                self.assertIn(fragment, str(caught.exception))


class Emission(TableSetCase):
    def test_names_shapes_and_order_of_a_style_r_block(self):
        table_set = self.load(table())
        block = table_set.blocks_by_table["tst.regs"][0]
        got = [(a.name, a.shape) for a in block.accessors]
        self.assertEqual(got, [
            ("tstBusyGet", "get"),
            ("tstReg0000Bits7_4Set", "set"), ("tstReg0000Bits7_4Get", "get"),
            ("tstReg0000Bits3_3Set", "set"), ("tstReg0000Bits3_3Get", "get"),
            ("tstReg0000Bits2_2Set", "set"), ("tstReg0000Bits2_2Get", "get"),
            ("tstReg0000Bits1_1Set", "set"), ("tstReg0000Bits1_1Get", "get"),
            ("tstReg0000Bits0_0Set", "set"), ("tstReg0000Bits0_0Get", "get"),
            ("tstReg0010Bits15_0Set", "iset"), ("tstReg0010Bits15_0Get", "iget"),
            ("tstReg0020Set", "write"), ("tstReg0020Get", "read"),
            ("tstControlWrite", "write"), ("tstControlRead", "read"),
            ("tstReg0010Write", "iwrite"), ("tstReg0010Read", "iread"),
            ("tstReg0020Write", "write"), ("tstReg0020Read", "read"),
            ("tstReg0024Write", "write"), ("tstReg0024Read", "read"),
        ])

    def test_style_f_lowest_first_with_lane_before_value(self):
        head = (HEAD.replace("style   R", "style   F").replace("highest first", "lowest first")
                .replace("access  mac", "access  mac\nindex   before value"))
        rows = "| 0x0010 + 0x400*i, i = 0..3 | | 5:4 `tstLaneMode`, 0 |\n| 0x0020 | `tstWord` | 31:0 ro |\n"
        got = self.accessors(table(rows, registers=2, fields=5, reglist="none", head=head), total=5)
        self.assertEqual(list(got), ["tstReg0010Bits0_0Set", "tstReg0010Bits0_0Get", "tstLaneModeSet",
                                     "tstLaneModeGet", "tstWordRead"])
        self.assertEqual(got["tstLaneModeSet"].declaration(),
                         "void tstLaneModeSet(DeviceHandle* handle, uint32_t index, uint32_t value)")
        self.assertEqual(gen.call_text(got["tstLaneModeSet"]),
                         "macBitWrite(handle, 0x10u + 0x400u * index, 0x30u, 4u, value);")

    def test_family_without_bound_runs_to_the_next_register(self):
        rows = ROWS + "| 0x0040 + 4*i, no bound (up to 0x0050) | | 0 |\n| 0x0050 | | 0 |\n"
        table_set = self.load(table(rows, registers=6, fields=19, reglist=12), total=31)
        row = table_set.blocks_by_table["tst.regs"][0].rows[-2]
        self.assertEqual(row.count, 4)

    def test_separate_registers_take_their_place_among_families(self):
        rows = ROWS + ("| 0x0040 + 0x10*i, i = 0..1 | | 0 |\n| 0x0044 + 0x10*k, k = 0..1, single registers | | 0 |\n"
                       "| 0x0048 + 0x10*i, i = 0..1 | | 0 |\n")
        got = self.accessors(table(rows, registers=8, fields=23, reglist=16), total=39)
        order = [name for name in got if name.endswith("Write") and "Reg00" in name and "Reg002" not in name]
        self.assertEqual(order, ["tstReg0010Write", "tstReg0040Write", "tstReg0044Write", "tstReg0048Write",
                                 "tstReg0054Write"])

    def test_bit_array_wraps_its_bit_number_at_32(self):
        rows = ROWS + "| 0x0030 | | 11:8 bit array, 3:0 |\n| 0x0034 | `tstErrors` | 31:0 bit array |\n"
        got = self.accessors(table(rows, registers=6, fields=21, reglist=12), total=33)
        getter = got["tstReg0030Bits11_8Get"]
        self.assertEqual(getter.declaration(), "uint32_t tstReg0030Bits11_8Get(DeviceHandle* handle, uint32_t index)")
        self.assertEqual(gen.call_text(getter),
                         "return macBitRead(handle, 0x30u, (1u << ((8u + index) & 31u)) & 0xF00u, ((8u + index) & 31u));")
        # A 32-bit bit array: the whole-register write first, then the bit getter in the read's place.
        self.assertEqual(got["tstErrorsSet"].shape, "write")
        self.assertEqual(got["tstErrorsGet"].shape, "bitget")
        self.assertEqual(got["tstErrorsRead"].shape, "read")

    def test_field_array_selects_by_index_and_ignores_indexes_past_the_end(self):
        rows = ROWS + "| 0x0030, 0x0034 | | 31, field array `tstRing` |\n"
        arrays = "\n| Field array | Entries | Per register | Entry 0 bits | Pitch | Access |\n|---|---|---|---|---|---|\n" \
                 "| 0x0030 | 6 | 3 | 2:0 | 8 | |\n"
        got = self.accessors(table(rows + arrays, registers=6, fields=21, reglist=12), total=33)
        self.assertEqual(got["tstRingGet"].entries, [(0x30, 0x7, 0), (0x30, 0x700, 8), (0x30, 0x70000, 16),
                                                     (0x34, 0x7, 0), (0x34, 0x700, 8), (0x34, 0x70000, 16)])
        text = gen.definition(got["tstRingSet"])
        self.assertIn("case 5u: macBitWrite(handle, 0x34u, 0x70000u, 16u, value); return;", text)
        self.assertIn("default: return;", text)
        self.assertIn("default: return 0u;", gen.definition(got["tstRingGet"]))
        # Bit 31 of the second register is a field of its own.
        self.assertIn("tstReg0034Bits31_31Set", got)

    def test_copied_block_takes_the_rows_under_its_own_prefix(self):
        second = (HEAD.replace("block   tst", "block   tstB\ncopy    tst\nrename  tst tstB")
                  .replace("access  mac", "access  ncsiMsm").replace("tst 0x0000", "tstB 0x0000"))
        got = self.accessors(table() + "\n" + second.format(registers=4, fields=15, reglist=8), total=46)
        self.assertEqual(got["tstBBusyGet"].block.access, "ncsiMsm")
        self.assertEqual(gen.call_text(got["tstBReg0020Get"]), "return ncsiMsmRegRead(handle, 0x20u);")

    def test_outputs_in_a_namespace_and_listed_before_generation(self):
        directory = self.write(table())
        out = os.path.join(self.dir.name, "out")
        self.assertEqual(gen.main([directory, out, "--namespace", "tool"]), 0)
        written = sorted(os.path.relpath(os.path.join(d, f), out) for d, _, fs in os.walk(out) for f in fs)
        self.assertEqual(written, sorted(gen.output_names(gen.read_set(directory))))
        with open(os.path.join(out, "src", "tst_1.cpp")) as f:
            text = f.read()
        self.assertIn("namespace tool {", text)
        with open(os.path.join(out, "kv", "tst.h")) as f:
            self.assertIn('#include "kv/tst/tst.h"', f.read())

    def test_unchanged_outputs_keep_their_time(self):
        directory = self.write(table())
        out = os.path.join(self.dir.name, "out")
        self.assertEqual(gen.main([directory, out]), 0)
        header = os.path.join(out, "kv", "tst", "tst.h")
        os.utime(header, (1, 1))
        self.assertEqual(gen.main([directory, out]), 0)
        self.assertEqual(os.stat(header).st_mtime, 1)


class CommittedTables(unittest.TestCase):
    def test_the_register_map_checks_out(self):
        table_set = gen.load(TABLES)
        blocks = [b for t, _ in table_set.tables for b in table_set.blocks_by_table[t]]
        self.assertEqual(sum(len(b.accessors) for b in blocks), 10810)
        self.assertEqual(len(blocks), 11)


if __name__ == "__main__":
    unittest.main()
