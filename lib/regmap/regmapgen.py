#!/usr/bin/env python3
"""Generates the register-map accessors from the block tables.

Usage: regmapgen.py TABLES_DIR [OUT_DIR] [--namespace NS] [--list-outputs | --list-inputs | --check]

A table set is a directory holding one set file (regmap.set) and the table files it names. The set
file says where the headers go, how many C++ sources each table file is split into (the big blocks
compile in parallel), and the total number of accessors. A table file holds one or more blocks; a
block is a few description lines followed by its register table, in the notation below.

Description lines of a block:
    block   NAME                        starts the block (NAME is used for messages and the manifest)
    title   TEXT                        one line for the header comment
    style   R | F | W                   R: field list, then a register list; F: field list only;
                                        W: field list, then a register list of the rows that say whole
    access  mac | msm | ncsiMsm         the primitive family every accessor calls
    fields  highest first | lowest first  order of the fields of one register in the field list
    index   after value | before value  where indexed setters take the index (SerDes lanes: before)
    prefix  NAME RANGE[, RANGE...]      fallback prefix of the registers in these address ranges
    copy    BLOCK                       the registers and field arrays of an earlier block
    rename  FROM TO                     settled names of a copied block: prefix FROM becomes TO
    expect  registers N, field list N, register list N

Register table (markdown rows, highest field first):
    | Address | Register | Fields (msb:lsb, highest first) |
    | 0x0284 | glbMdioCommand | 31 ro `glbMdioBusy`, 15, 14, 13:12, 9:0 |
  Address forms: 0x0284; 0x0300 + 4*i, i = 0..31 (indexed family); 0x3698 + 4*i, no bound (family
  up to the next register); 0x1040-0x10BC, every 4 (32 registers), 0x5900, 0x5904 and
  0x7C24 + 0x40*k, k = 0..31, single registers (separate registers with one layout).
  Field items: H:L, N, H-L single bits; then any of ro (getter only), wo (setter only), bit array,
  (bit array), `name`, (note).
  Other items: no fields (register list only); field array [`name`]; field arrays; in a style W block,
  whole, whole ro or whole wo (the register's write and read, its read only, its write only), first.

Field-array table (one row per field array, at the row of its first register):
    | Field array | Entries | Per register | Entry 0 bits | Pitch | Access |
    | 0x54C4 | 8 | 8 | 2:0 | 4 | |
  Entry i lies in register FIRST + 4*(i div PER), at the entry-0 bits moved up by PITCH*(i mod PER).

The generator refuses a map that contradicts itself: it exits non-zero with the file and line of the
row at fault on an unknown row form, a bit above 31, overlapping fields, two accessors with one name
and signature, an indexed family that collides with another register, and on any accessor count
that differs from the block's expect line or the set's total. Outputs are rewritten only when their
text changes, so an edit of one table recompiles only that table's sources.
"""

import argparse
import os
import re
import sys

SET_FILE = "regmap.set"
ACCESS_FAMILIES = ("mac", "msm", "ncsiMsm")

# Accessor shapes and their manifest enumerators; GETTERS return the value read.
SHAPES = {
    "get": "FieldGet", "set": "FieldSet", "read": "RegRead", "write": "RegWrite",
    "iget": "IndexedFieldGet", "iset": "IndexedFieldSet",
    "iread": "IndexedRegRead", "iwrite": "IndexedRegWrite",
    "bitget": "BitArrayGet", "aget": "FieldArrayGet", "aset": "FieldArraySet",
}
GETTERS = ("get", "read", "iget", "iread", "bitget", "aget")


class RegmapError(Exception):
    """A contradiction or an unreadable line, with the place it was found."""

    def __init__(self, where, text):
        super().__init__("%s: %s" % (where, text))


# ---------------------------------------------------------------------------------------------
# Data model


class Field:
    def __init__(self, hi, lo, ro=False, bit_array=False, name=None, wo=False):
        self.hi, self.lo, self.ro, self.bit_array, self.name = hi, lo, ro, bit_array, name
        self.wo = wo

    @property
    def width(self):
        return self.hi - self.lo + 1

    @property
    def mask(self):
        return ((1 << self.width) - 1) << self.lo


class Whole:
    """A 'whole' item of a style W row: which of the register's write and read it has."""

    name = None

    def __init__(self, read=True, write=True):
        self.read, self.write = read, write


class ArrayRef:
    """A 'field array' item of a row; bound to its definition once the block is read."""

    def __init__(self, name=None, several=False):
        self.name = name
        self.several = several      # 'field arrays': every array defined at the row's register
        self.array = None


class FieldArray:
    def __init__(self, where, first, entries, per_register, hi, lo, pitch, ro):
        self.where, self.first, self.entries, self.per_register = where, first, entries, per_register
        self.hi, self.lo, self.pitch, self.ro = hi, lo, pitch, ro

    @property
    def width(self):
        return self.hi - self.lo + 1

    def register_count(self):
        return (self.entries + self.per_register - 1) // self.per_register

    def entry(self, i):
        """(address, mask, shift) of entry i."""
        lo = self.lo + self.pitch * (i % self.per_register)
        return (self.first + 4 * (i // self.per_register), ((1 << self.width) - 1) << lo, lo)

    def top_bit_in_first_register(self):
        used = min(self.entries, self.per_register)
        return self.lo + self.pitch * (used - 1) + self.width - 1


class Row:
    """One table row: its registers (a family counts once), the register name and the items."""

    def __init__(self, where, kind, addresses, stride, count, name, items, no_fields):
        self.where = where
        self.kind = kind              # "single", "family" or "group" (separate registers)
        self.addresses = addresses    # family: [base]; group: every register
        self.stride = stride          # family and group spacing
        self.count = count            # family: number of elements (None until "no bound" is settled)
        self.name = name
        self.items = items            # Field and ArrayRef, in table order
        self.no_fields = no_fields

    def first(self):
        return self.addresses[0]

    def element_addresses(self):
        """Every MAC/MSM address the row occupies."""
        if self.kind == "family":
            return [self.addresses[0] + self.stride * i for i in range(self.count)]
        return list(self.addresses)

    def register_addresses(self):
        """Addresses that have their own accessors: a family only at its base."""
        return list(self.addresses)


class Block:
    def __init__(self, where, name):
        self.where = where
        self.name = name
        self.title = name
        self.style = None
        self.access = None
        self.lsb_first = False
        self.index_first = False
        self.prefixes = []            # (name, low, high)
        self.copy = None
        self.rename = None
        self.expect = None            # {"registers", "field list", "register list"}
        self.rows = []
        self.arrays = []

    def prefix_of(self, address, where):
        for name, low, high in self.prefixes:
            if low <= address <= high:
                return name
        raise RegmapError(where, "address 0x%X lies in no prefix range of block %s" % (address, self.name))

    def has_prefix(self, name):
        return any(name.startswith(p) and len(name) > len(p) and name[len(p)].isupper()
                   for p, _, _ in self.prefixes)


class Accessor:
    def __init__(self, name, shape, block, where, address, stride=0, mask=0, shift=0, entries=None,
                 register_list=False):
        self.name, self.shape, self.block, self.where = name, shape, block, where
        self.address, self.stride, self.mask, self.shift = address, stride, mask, shift
        self.entries = entries or []
        self.register_list = register_list

    def params(self):
        if self.shape in ("get", "read"):
            return ["handle"]
        if self.shape in ("set", "write"):
            return ["handle", "value"]
        if self.shape in ("iget", "iread", "bitget", "aget"):
            return ["handle", "index"]
        if self.shape in ("iset", "iwrite") and self.block.index_first:
            return ["handle", "index", "value"]
        return ["handle", "value", "index"]

    def signature(self):
        return tuple(self.params())

    def declaration(self):
        result = "uint32_t" if self.shape in GETTERS else "void"
        args = ", ".join("DeviceHandle* handle" if p == "handle" else "uint32_t " + p for p in self.params())
        return "%s %s(%s)" % (result, self.name, args)

    def pointer_type(self):
        result = "uint32_t" if self.shape in GETTERS else "void"
        args = ", ".join("DeviceHandle*" if p == "handle" else "uint32_t" for p in self.params())
        return "%s (*)(%s)" % (result, args)


# ---------------------------------------------------------------------------------------------
# Reading


def parse_number(text, where):
    try:
        if re.fullmatch(r"0x[0-9A-Fa-f]+", text):
            return int(text, 16)
        if re.fullmatch(r"[0-9]+", text):
            return int(text, 10)
    except ValueError:
        pass
    raise RegmapError(where, "not a number: '%s'" % text)


def check_bit(bit, where):
    if bit > 31:
        raise RegmapError(where, "bit %d is above 31" % bit)
    return bit


NAME = r"[a-z][A-Za-z0-9_]*"
HEX = r"0x[0-9A-Fa-f]+"
NUM = r"(?:0x[0-9A-Fa-f]+|[0-9]+)"


def parse_address(cell, where):
    """Returns (kind, addresses, stride, count)."""
    cell = cell.strip()
    m = re.fullmatch(r"(%s)" % HEX, cell)
    if m:
        return "single", [int(m.group(1), 16)], 0, 1
    m = re.fullmatch(r"(%s) \+ (%s)\*i, i = 0\.\.([0-9]+)" % (HEX, NUM), cell)
    if m:
        stride = parse_number(m.group(2), where)
        if stride == 0:
            raise RegmapError(where, "indexed family with stride 0")
        return "family", [int(m.group(1), 16)], stride, int(m.group(3)) + 1
    m = re.fullmatch(r"(%s) \+ (%s)\*i, no bound(?: \([^()]*\))?" % (HEX, NUM), cell)
    if m:
        stride = parse_number(m.group(2), where)
        if stride == 0:
            raise RegmapError(where, "indexed family with stride 0")
        return "family", [int(m.group(1), 16)], stride, None
    m = re.fullmatch(r"(%s)-(%s), every (%s) \(([0-9]+) registers\)" % (HEX, HEX, NUM), cell)
    if m:
        low, high = int(m.group(1), 16), int(m.group(2), 16)
        step, count = parse_number(m.group(3), where), int(m.group(4))
        if step == 0 or high <= low or (high - low) % step:
            raise RegmapError(where, "register range %s is not a whole number of steps" % cell)
        addresses = list(range(low, high + 1, step))
        if len(addresses) != count:
            raise RegmapError(where, "register range %s holds %d registers, not %d" % (cell, len(addresses), count))
        return "group", addresses, step, count
    m = re.fullmatch(r"(%s) \+ (%s)\*k, k = 0\.\.([0-9]+), single registers" % (HEX, NUM), cell)
    if m:
        base, step, last = int(m.group(1), 16), parse_number(m.group(2), where), int(m.group(3))
        if step == 0:
            raise RegmapError(where, "register set with step 0")
        return "group", [base + step * k for k in range(last + 1)], step, last + 1
    if re.fullmatch(r"%s(?:, %s)+" % (HEX, HEX), cell):
        addresses = [int(a, 16) for a in cell.split(", ")]
        steps = {b - a for a, b in zip(addresses, addresses[1:])}
        if len(steps) != 1 or min(steps) <= 0:
            raise RegmapError(where, "register list %s is not evenly spaced and ascending" % cell)
        return "group", addresses, steps.pop(), len(addresses)
    raise RegmapError(where, "unknown address form '%s'" % cell)


def parse_item(text, where):
    """One comma-separated item of the Fields column: a list of Field, or an ArrayRef."""
    m = re.fullmatch(r"field array(?: `(%s)`)?" % NAME, text)
    if m:
        return [ArrayRef(m.group(1))]
    m = re.fullmatch(r"whole(?: (ro|wo))?", text)
    if m:
        return [Whole(read=m.group(1) != "wo", write=m.group(1) != "ro")]
    m = re.fullmatch(r"([0-9]+)-([0-9]+) single bits(?:\s+(.*))?", text)
    if m:
        hi, lo = check_bit(int(m.group(1)), where), check_bit(int(m.group(2)), where)
        if hi <= lo:
            raise RegmapError(where, "single-bit run %d-%d is not highest first" % (hi, lo))
        single, rest = True, m.group(3)
    else:
        m = re.fullmatch(r"([0-9]+)(?::([0-9]+))?(?:\s+(.*))?", text)
        if not m:
            raise RegmapError(where, "unknown field form '%s'" % text)
        hi = check_bit(int(m.group(1)), where)
        lo = check_bit(int(m.group(2)), where) if m.group(2) is not None else hi
        if hi < lo:
            raise RegmapError(where, "field %d:%d is not msb:lsb" % (hi, lo))
        single, rest = False, m.group(3)
    ro = wo = bit_array = False
    name = None
    rest = (rest or "").strip()
    while rest:
        for pattern in (r"ro\b", r"wo\b", r"\(bit array\)|bit array\b", r"`(%s)`" % NAME, r"\([^()]*\)"):
            m = re.match(pattern, rest)
            if m:
                break
        else:
            raise RegmapError(where, "unknown field form '%s'" % text)
        word = m.group(0)
        if word == "ro":
            ro = True
        elif word == "wo":
            wo = True
        elif "bit array" in word:
            bit_array = True
        elif word.startswith("`"):
            if name is not None:
                raise RegmapError(where, "field '%s' has two names" % text)
            name = m.group(1)
        rest = rest[m.end():].strip()
    if ro and wo:
        raise RegmapError(where, "field '%s' is both ro and wo: it would have no accessor" % text)
    if single:
        if name is not None or bit_array:
            raise RegmapError(where, "a run of single bits cannot carry a name or a bit array: '%s'" % text)
        return [Field(b, b, ro, wo=wo) for b in range(hi, lo - 1, -1)]
    return [Field(hi, lo, ro, bit_array, name, wo)]


def parse_fields(cell, where):
    cell = cell.strip()
    if re.fullmatch(r"no fields(?: \([^()]*\))?", cell):
        return [], True
    if cell == "field arrays":
        return [ArrayRef(several=True)], False
    if not cell:
        raise RegmapError(where, "row has no fields; write 'no fields' for a register without any")
    items = []
    for text in cell.split(","):
        text = text.strip()
        if not text:
            raise RegmapError(where, "empty field item")
        items.extend(parse_item(text, where))
    return items, False


def split_cells(line, where, count):
    if not line.endswith("|"):
        raise RegmapError(where, "table row does not end with '|'")
    cells = [c.strip() for c in line.strip()[1:-1].split("|")]
    if len(cells) != count:
        raise RegmapError(where, "table row has %d columns, not %d" % (len(cells), count))
    return cells


def parse_register_row(line, where):
    address, name, fields = split_cells(line, where, 3)
    kind, addresses, stride, count = parse_address(address, where)
    if name and not re.fullmatch(r"`?(%s)`?" % NAME, name):
        raise RegmapError(where, "unknown register name form '%s'" % name)
    name = name.strip("`") or None
    items, no_fields = parse_fields(fields, where)
    if name is not None and kind == "group":
        raise RegmapError(where, "a row of separate registers cannot carry one register name")
    return Row(where, kind, addresses, stride, count, name, items, no_fields)


def parse_array_row(line, where):
    first, entries, per_register, bits, pitch, access = split_cells(line, where, 6)
    if not re.fullmatch(HEX, first):
        raise RegmapError(where, "unknown field-array address '%s'" % first)
    m = re.fullmatch(r"([0-9]+)(?::([0-9]+))?", bits)
    if not m:
        raise RegmapError(where, "unknown field-array bits '%s'" % bits)
    hi = check_bit(int(m.group(1)), where)
    lo = check_bit(int(m.group(2)), where) if m.group(2) is not None else hi
    if hi < lo:
        raise RegmapError(where, "field-array bits %s are not msb:lsb" % bits)
    if access not in ("", "ro"):
        raise RegmapError(where, "unknown field-array access '%s'" % access)
    per_register = parse_number(per_register, where)
    # One entry per register needs no pitch; it is written '-'.
    pitch = 0 if pitch == "-" and per_register == 1 else parse_number(pitch, where)
    array = FieldArray(where, int(first, 16), parse_number(entries, where), per_register,
                       hi, lo, pitch, access == "ro")
    if array.entries < 1 or array.per_register < 1:
        raise RegmapError(where, "a field array needs at least one entry and one entry per register")
    if array.per_register > 1 and array.pitch < array.width:
        raise RegmapError(where, "field-array entries of %d bits %d apart overlap" % (array.width, array.pitch))
    if array.top_bit_in_first_register() > 31:
        check_bit(array.top_bit_in_first_register(), where)
    return array


def parse_prefix(value, block, where):
    m = re.fullmatch(r"(%s)\s+(.+)" % NAME, value)
    if not m:
        raise RegmapError(where, "unknown prefix line '%s'" % value)
    for text in m.group(2).split(","):
        r = re.fullmatch(r"(%s)-(%s)" % (HEX, HEX), text.strip())
        if not r or int(r.group(1), 16) > int(r.group(2), 16):
            raise RegmapError(where, "unknown address range '%s'" % text.strip())
        block.prefixes.append((m.group(1), int(r.group(1), 16), int(r.group(2), 16)))


def parse_expect(value, where):
    expect = {}
    for part in value.split(","):
        m = re.fullmatch(r"(registers|field list|register list) ([0-9,]+|none)", part.strip())
        if not m or m.group(1) in expect:
            raise RegmapError(where, "unknown expect form '%s'" % value)
        expect[m.group(1)] = 0 if m.group(2) == "none" else int(m.group(2))
    if set(expect) != {"registers", "field list", "register list"}:
        raise RegmapError(where, "expect needs registers, field list and register list")
    return expect


def read_table_file(path, display):
    """Reads one table file into its blocks (not yet checked as a whole)."""
    blocks = []
    block = None
    table = None
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for number, raw in enumerate(lines, 1):
        where = "%s:%d" % (display, number)
        line = raw.strip()
        if not line or line.startswith("#"):
            table = None if not line else table
            continue
        if line.startswith("|"):
            if block is None:
                raise RegmapError(where, "table row before the first block line")
            if re.fullmatch(r"\|\s*Address\s*\|.*", line):
                table = "registers"
                continue
            if re.fullmatch(r"\|\s*Field array\s*\|.*", line):
                table = "arrays"
                continue
            if re.fullmatch(r"\|[-| ]+\|", line):
                continue
            if table == "registers":
                block.rows.append(parse_register_row(line, where))
            elif table == "arrays":
                block.arrays.append(parse_array_row(line, where))
            else:
                raise RegmapError(where, "table row without a table header")
            continue
        table = None
        m = re.fullmatch(r"([a-z]+)\s+(.*?)\s*(?:#.*)?", line)
        if not m:
            raise RegmapError(where, "unknown line form '%s'" % line)
        key, value = m.group(1), m.group(2)
        if key == "block":
            if not re.fullmatch(NAME, value):
                raise RegmapError(where, "unknown block name '%s'" % value)
            block = Block(where, value)
            blocks.append(block)
            continue
        if block is None:
            raise RegmapError(where, "'%s' line before the first block line" % key)
        if key == "title":
            block.title = value
        elif key == "style":
            if value not in ("R", "F", "W"):
                raise RegmapError(where, "unknown style '%s'" % value)
            block.style = value
        elif key == "access":
            if value not in ACCESS_FAMILIES:
                raise RegmapError(where, "unknown primitive family '%s'" % value)
            block.access = value
        elif key == "fields":
            if value not in ("highest first", "lowest first"):
                raise RegmapError(where, "unknown field order '%s'" % value)
            block.lsb_first = value == "lowest first"
        elif key == "index":
            if value not in ("after value", "before value"):
                raise RegmapError(where, "unknown index order '%s'" % value)
            block.index_first = value == "before value"
        elif key == "prefix":
            parse_prefix(value, block, where)
        elif key == "copy":
            block.copy = value
        elif key == "rename":
            parts = value.split()
            if len(parts) != 2:
                raise RegmapError(where, "rename takes two prefixes")
            block.rename = tuple(parts)
        elif key == "expect":
            block.expect = parse_expect(value, where)
        else:
            raise RegmapError(where, "unknown line '%s'" % key)
    return blocks


# ---------------------------------------------------------------------------------------------
# Checking


def copy_block(block, source):
    """Takes over the rows and field arrays of an earlier block, settled names renamed."""
    frm, to = block.rename if block.rename else (None, None)

    def renamed(name):
        if name and frm and name.startswith(frm):
            return to + name[len(frm):]
        return name

    for row in source.rows:
        items = []
        for item in row.items:
            if isinstance(item, Field):
                items.append(Field(item.hi, item.lo, item.ro, item.bit_array, renamed(item.name), item.wo))
            elif isinstance(item, Whole):
                items.append(Whole(item.read, item.write))
            else:
                items.append(ArrayRef(renamed(item.name)))
        block.rows.append(Row(row.where, row.kind, list(row.addresses), row.stride, row.count,
                              renamed(row.name), items, row.no_fields))
    block.arrays = [FieldArray(a.where, a.first, a.entries, a.per_register, a.hi, a.lo, a.pitch, a.ro)
                    for a in source.arrays]


def check_block(block):
    for key, text in (("style", "style"), ("access", "access"), ("expect", "expect")):
        if getattr(block, key) is None:
            raise RegmapError(block.where, "block %s has no %s line" % (block.name, text))
    if not block.prefixes:
        raise RegmapError(block.where, "block %s has no prefix line" % block.name)
    if not block.rows:
        raise RegmapError(block.where, "block %s has no registers" % block.name)

    # Rows ascend by their first address.
    for before, after in zip(block.rows, block.rows[1:]):
        if after.first() <= before.first():
            raise RegmapError(after.where, "row 0x%X is not above the row before it (0x%X)"
                              % (after.first(), before.first()))

    # A family without a bound runs up to the next register of the block.
    starts = sorted(a for row in block.rows for a in row.register_addresses())
    for row in block.rows:
        if row.kind == "family" and row.count is None:
            above = [a for a in starts if a > row.first()]
            if not above:
                raise RegmapError(row.where, "family without a bound has no register after it")
            row.count = (above[0] - row.first() + row.stride - 1) // row.stride

    # Every address is held by one register only; families must not run into other registers.
    owner = {}
    for row in block.rows:
        for address in row.element_addresses():
            if address > 0xFFFFFFFF or address % 4:
                raise RegmapError(row.where, "register address 0x%X is not a 32-bit aligned address" % address)
            if address in owner and owner[address] is not row:
                other = owner[address]
                what = "indexed family" if row.kind == "family" or other.kind == "family" else "register"
                raise RegmapError(row.where, "%s at 0x%X collides with the row at %s" % (what, address, other.where))
            owner[address] = row

    # Names and prefixes.
    for row in block.rows:
        for address in row.register_addresses():
            block.prefix_of(address, row.where)
        names = [row.name] + [item.name for item in row.items]
        for name in names:
            if name is not None and not block.has_prefix(name):
                raise RegmapError(row.where, "name '%s' does not start with a prefix of block %s" % (name, block.name))

    # Field arrays: each 'field array' item is bound to the definition at its first register.
    pending = {}
    for array in block.arrays:
        pending.setdefault(array.first, []).append(array)
    for row in block.rows:
        refs = [item for item in row.items if isinstance(item, ArrayRef)]
        defs = pending.pop(row.first(), [])
        if len(refs) == 1 and refs[0].several:
            if len(defs) < 2:
                raise RegmapError(row.where, "row at 0x%X has field arrays but %d is defined for it"
                                  % (row.first(), len(defs)))
            refs = [ArrayRef() for _ in defs]
            row.items = [i for i in row.items if not isinstance(i, ArrayRef)] + refs
        if len(refs) != len(defs):
            raise RegmapError(row.where, "row at 0x%X has %d field arrays but %d are defined for it"
                              % (row.first(), len(refs), len(defs)))
        for ref, array in zip(refs, defs):
            ref.array = array
            registers = row.count if row.kind == "family" else len(row.addresses)
            if row.stride not in (0, 4) or array.register_count() != registers:
                raise RegmapError(array.where, "field array of %d entries, %d per register, needs %d consecutive "
                                  "registers; its row has %d" % (array.entries, array.per_register,
                                                                 array.register_count(), registers))
    for first, defs in pending.items():
        raise RegmapError(defs[0].where, "field array at 0x%X has no row that carries it" % first)

    # A style W row says which whole-register accessors it has, once and before its fields; other
    # styles give every register both.
    for row in block.rows:
        wholes = [i for i, item in enumerate(row.items) if isinstance(item, Whole)]
        if wholes and block.style != "W":
            raise RegmapError(row.where, "a whole item belongs to a style W block only")
        if wholes and wholes != [0]:
            raise RegmapError(row.where, "a row has one whole item, before its fields")
        if block.style == "W" and not row.items:
            raise RegmapError(row.where, "row at 0x%X has no accessor" % row.first())

    # Within a register: fields highest first as written, none overlapping, arrays included.
    for row in block.rows:
        last_top = 32
        occupied = {}
        for item in row.items:
            if isinstance(item, Whole):
                continue
            if isinstance(item, Field):
                top, spans = item.hi, [(0, item.mask)]
            else:
                array = item.array
                top = array.top_bit_in_first_register()
                spans = [((address - array.first) // 4, mask) for address, mask, _ in
                         (array.entry(i) for i in range(array.entries))]
            if top >= last_top:
                raise RegmapError(row.where, "fields are not written highest first at bit %d" % top)
            last_top = top
            for register, mask in spans:
                if occupied.get(register, 0) & mask:
                    raise RegmapError(row.where, "fields overlap at bit %d of register 0x%X"
                                      % ((occupied[register] & mask).bit_length() - 1, row.first() + 4 * register))
                occupied[register] = occupied.get(register, 0) | mask
        for item in row.items:
            if isinstance(item, Field) and item.bit_array and row.kind == "family":
                raise RegmapError(row.where, "a bit array in an indexed family is not supported")


# ---------------------------------------------------------------------------------------------
# Accessors


def build_accessors(block):
    """The field list, then (styles R and W) the register list, in emission order."""
    field_list, register_list = [], []

    def hexname(address):
        return "%04X" % address

    def add(target, name, shape, row, address, **kw):
        target.append(Accessor(name, shape, block, row.where, address, **kw))

    # Registers ascend by address, a family at its index-0 address: the separate registers of one row
    # may lie between the families of others (one per TDM ring record, say).
    registers = sorted(((address, row) for row in block.rows for address in row.register_addresses()),
                       key=lambda pair: pair[0])
    for address, row in registers:
        family = row.kind == "family"
        stride = row.stride if family else 0
        fields = [item for item in row.items]
        if block.lsb_first:
            fields.reverse()
        prefix = block.prefix_of(address, row.where)
        fallback = "%sReg%s" % (prefix, hexname(address))
        whole = None
        for item in fields:
            if isinstance(item, Whole):
                whole = item
                continue
            if isinstance(item, ArrayRef):
                array = item.array
                if address != array.first:
                    continue
                stem = item.name or "%sBits%d_%d" % (fallback, array.hi, array.lo)
                entries = [array.entry(i) for i in range(array.entries)]
                if not array.ro:
                    add(field_list, stem + "Set", "aset", row, address, entries=entries)
                add(field_list, stem + "Get", "aget", row, address, entries=entries)
                continue
            if item.width == 32:
                # A field of all 32 bits goes through the whole-register primitives.
                stem = item.name or row.name or fallback
                setter, getter = ("Set", "Get") if block.style == "R" else ("Write", "Read")
                if not item.ro:
                    add(field_list, stem + setter, "iwrite" if family else "write", row, address, stride=stride)
                if item.wo:
                    pass
                elif item.bit_array:
                    bit_stem = item.name or row.name or (fallback if block.style == "R" else
                                                         "%sBits31_0" % fallback)
                    add(field_list, bit_stem + "Get", "bitget", row, address, mask=0xFFFFFFFF, shift=0)
                else:
                    add(field_list, stem + getter, "iread" if family else "read", row, address, stride=stride)
                continue
            stem = item.name or "%sBits%d_%d" % (fallback, item.hi, item.lo)
            if not item.ro:
                add(field_list, stem + "Set", "iset" if family else "set", row, address,
                    stride=stride, mask=item.mask, shift=item.lo)
            if item.wo:
                continue
            if item.bit_array:
                add(field_list, stem + "Get", "bitget", row, address, mask=item.mask, shift=item.lo)
            else:
                add(field_list, stem + "Get", "iget" if family else "get", row, address,
                    stride=stride, mask=item.mask, shift=item.lo)
        if block.style == "W" and whole is None:
            continue
        if block.style in ("R", "W"):
            stem = row.name or fallback
            if whole is None or whole.write:
                add(register_list, stem + "Write", "iwrite" if family else "write", row, address,
                    stride=stride, register_list=True)
            if whole is None or whole.read:
                add(register_list, stem + "Read", "iread" if family else "read", row, address,
                    stride=stride, register_list=True)
    return field_list, register_list


def count_registers(block):
    return sum(1 if row.kind == "family" else len(row.addresses) for row in block.rows)


def check_counts(block, field_list, register_list):
    found = {"registers": count_registers(block), "field list": len(field_list),
             "register list": len(register_list)}
    for key in ("registers", "field list", "register list"):
        if found[key] != block.expect[key]:
            raise RegmapError(block.where, "block %s has %d %s%s, its expect line says %d"
                              % (block.name, found[key], key, "" if key == "registers" else " accessors",
                                 block.expect[key]))


def check_names(accessors):
    seen = {}
    for accessor in accessors:
        key = (accessor.name, accessor.signature())
        if key in seen:
            raise RegmapError(accessor.where, "accessor %s is defined twice with one signature (also at %s)"
                              % (accessor.name, seen[key].where))
        seen[key] = accessor


# ---------------------------------------------------------------------------------------------
# The set


class TableSet:
    def __init__(self):
        self.include = "kv/regmap"
        self.namespace = None
        self.tables = []              # (file name, number of sources)
        self.total = None
        self.blocks_by_table = {}     # file name -> [Block]


def read_set(directory):
    path = os.path.join(directory, SET_FILE)
    table_set = TableSet()
    if not os.path.isfile(path):
        raise RegmapError(path, "no set file")
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for number, raw in enumerate(lines, 1):
        where = "%s:%d" % (SET_FILE, number)
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        words = line.split()
        if words[0] == "include" and len(words) == 2 and re.fullmatch(r"[A-Za-z0-9_]+(/[A-Za-z0-9_]+)*", words[1]):
            table_set.include = words[1]
        elif words[0] == "namespace" and len(words) == 2 and re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", words[1]):
            table_set.namespace = words[1]
        elif words[0] == "table" and len(words) == 3 and re.fullmatch(r"[a-z][a-z0-9_]*\.regs", words[1]) \
                and re.fullmatch(r"[1-9][0-9]?", words[2]):
            if any(t == words[1] for t, _ in table_set.tables):
                raise RegmapError(where, "table %s is named twice" % words[1])
            table_set.tables.append((words[1], int(words[2])))
        elif words[0] == "total" and len(words) == 2 and re.fullmatch(r"[0-9][0-9,]*", words[1]):
            table_set.total = int(words[1].replace(",", ""))
        else:
            raise RegmapError(where, "unknown line '%s'" % line)
    if not table_set.tables:
        raise RegmapError(SET_FILE, "the set names no table")
    if table_set.total is None:
        raise RegmapError(SET_FILE, "the set has no total line")
    return table_set


def load(directory, namespace=None):
    """Reads and checks a whole table set; returns it with every block's accessors."""
    table_set = read_set(directory)
    if namespace:
        table_set.namespace = namespace
    blocks = {}
    every = []
    for table, _ in table_set.tables:
        path = os.path.join(directory, table)
        if not os.path.isfile(path):
            raise RegmapError(SET_FILE, "table file %s is missing" % table)
        found = read_table_file(path, table)
        if not found:
            raise RegmapError(table, "the file holds no block")
        for block in found:
            if block.name in blocks:
                raise RegmapError(block.where, "block %s is defined twice" % block.name)
            if block.copy:
                if block.copy not in blocks:
                    raise RegmapError(block.where, "copy of unknown block %s" % block.copy)
                if block.rows or block.arrays:
                    raise RegmapError(block.where, "a copied block has no rows of its own")
                copy_block(block, blocks[block.copy])
            check_block(block)
            field_list, register_list = build_accessors(block)
            check_names(field_list + register_list)
            check_counts(block, field_list, register_list)
            block.accessors = field_list + register_list
            block.field_count, block.register_list_count = len(field_list), len(register_list)
            blocks[block.name] = block
            every.extend(block.accessors)
        table_set.blocks_by_table[table] = found
    check_names(every)
    if len(every) != table_set.total:
        raise RegmapError(SET_FILE, "the set has %d accessors, its total line says %d" % (len(every), table_set.total))
    return table_set


# ---------------------------------------------------------------------------------------------
# Emission


def hex32(value):
    return "0x%Xu" % value


def call_text(accessor):
    family = accessor.block.access
    shape = accessor.shape
    if shape in ("iget", "iset", "iread", "iwrite"):
        address = "%s + %s * index" % (hex32(accessor.address), hex32(accessor.stride))
    else:
        address = hex32(accessor.address)
    if shape == "get" or shape == "iget":
        return "return %sBitRead(handle, %s, %s, %du);" % (family, address, hex32(accessor.mask), accessor.shift)
    if shape == "set" or shape == "iset":
        return "%sBitWrite(handle, %s, %s, %du, value);" % (family, address, hex32(accessor.mask), accessor.shift)
    if shape == "read" or shape == "iread":
        return "return %sRegRead(handle, %s);" % (family, address)
    if shape == "write" or shape == "iwrite":
        return "%sRegWrite(handle, %s, value);" % (family, address)
    if shape == "bitget":
        # The bit number wraps at 32 in unsigned arithmetic, so no shift ever reaches 32.
        bit = "((%du + index) & 31u)" % accessor.shift
        return "return %sBitRead(handle, %s, (1u << %s) & %s, %s);" % (family, address, bit, hex32(accessor.mask), bit)
    raise AssertionError(shape)


def definition(accessor):
    head = accessor.declaration()
    if accessor.shape not in ("aget", "aset"):
        return "%s { %s }\n" % (head, call_text(accessor))
    family = accessor.block.access
    lines = [head, "{", "    switch (index) {"]
    for i, (address, mask, shift) in enumerate(accessor.entries):
        if accessor.shape == "aget":
            body = "return %sBitRead(handle, %s, %s, %du);" % (family, hex32(address), hex32(mask), shift)
        else:
            body = "%sBitWrite(handle, %s, %s, %du, value); return;" % (family, hex32(address), hex32(mask), shift)
        lines.append("    case %du: %s" % (i, body))
    # An index outside the array selects no field and touches no register.
    lines.append("    default: %s" % ("return 0u;" if accessor.shape == "aget" else "return;"))
    lines += ["    }", "}", ""]
    return "\n".join(lines)


def guard_open(namespace):
    return "namespace %s {\n\n" % namespace if namespace else ""


def guard_close(namespace):
    return "\n}  // namespace %s\n" % namespace if namespace else ""


GENERATED = "// Generated by regmapgen.py from %s; do not edit.\n"


def emit_header(table_set, table, blocks):
    out = [GENERATED % table, "#pragma once\n\n#include <cstdint>\n\n#include \"kv/device.h\"\n\n",
           guard_open(table_set.namespace)]
    for block in blocks:
        out.append("// %s: %d accessors (%d field list, %d register list), through the %s primitives.\n"
                   % (block.title, len(block.accessors), block.field_count, block.register_list_count, block.access))
        for accessor in block.accessors:
            out.append(accessor.declaration() + ";\n")
        out.append("\n")
    out.append(guard_close(table_set.namespace))
    return "".join(out)


def emit_umbrella(table_set):
    out = [GENERATED % SET_FILE, "#pragma once\n\n"]
    for table, _ in table_set.tables:
        out.append("#include \"%s/%s.h\"\n" % (table_set.include, table[:-5]))
    return "".join(out)


def split(items, parts):
    size = (len(items) + parts - 1) // parts
    return [items[i * size:(i + 1) * size] for i in range(parts)]


def emit_sources(table_set, table, blocks, parts):
    accessors = [a for block in blocks for a in block.accessors]
    out = []
    for chunk in split(accessors, parts):
        text = [GENERATED % table, "#include \"%s/%s.h\"\n#include \"kv/regaccess.h\"\n\n" % (table_set.include, table[:-5]),
                guard_open(table_set.namespace)]
        text += [definition(a) for a in chunk]
        text.append(guard_close(table_set.namespace))
        out.append("".join(text))
    return out


def c_ident(name):
    return re.sub(r"[^A-Za-z0-9]", "_", name)


def emit_manifest(table_set, table, blocks):
    out = [GENERATED % table, "#include \"%s/%s.h\"\n#include \"regmap_manifest.h\"\n\n" % (table_set.include, table[:-5]),
           guard_open(table_set.namespace)]
    for block in blocks:
        arrays = []
        for accessor in block.accessors:
            if accessor.entries and accessor.shape == "aget":
                arrays.append(accessor)
        for accessor in arrays:
            out.append("static const RegmapArrayEntry %s_entries[] = {\n" % accessor.name)
            for address, mask, shift in accessor.entries:
                out.append("    {%s, %s, %du},\n" % (hex32(address), hex32(mask), shift))
            out.append("};\n")
        out.append("\nstatic const RegmapAccessor %s_accessors[] = {\n" % c_ident(block.name))
        for accessor in block.accessors:
            entries = "nullptr, 0u"
            if accessor.entries:
                stem = accessor.name[:-3] + "Get"
                entries = "%s_entries, %du" % (stem, len(accessor.entries))
            out.append("    {\"%s\", RegmapShape::%s, RegmapFamily::%s, %s, %s, %s, %s, %s, %du, %s,\n"
                       "     reinterpret_cast<RegmapFunction>(static_cast<%s>(&%s))},\n"
                       % (accessor.name, SHAPES[accessor.shape], accessor.block.access[0].upper() + accessor.block.access[1:],
                          "true" if accessor.block.index_first and accessor.shape in ("iset", "iwrite") else "false",
                          "true" if accessor.register_list else "false",
                          hex32(accessor.address), hex32(accessor.stride), hex32(accessor.mask), accessor.shift,
                          entries, accessor.pointer_type(), accessor.name))
        out.append("};\n\n")
        out.append("extern const RegmapBlock regmapBlock_%s = {\"%s\", '%s', %du, %du, %du, %s_accessors, %du};\n\n"
                   % (c_ident(block.name), block.name, block.style, count_registers(block), block.field_count,
                      block.register_list_count, c_ident(block.name), len(block.accessors)))
    out.append(guard_close(table_set.namespace))
    return "".join(out)


def emit_manifest_index(table_set):
    names = [b.name for t, _ in table_set.tables for b in table_set.blocks_by_table[t]]
    out = [GENERATED % SET_FILE, "#include \"regmap_manifest.h\"\n\n", guard_open(table_set.namespace)]
    for name in names:
        out.append("extern const RegmapBlock regmapBlock_%s;\n" % c_ident(name))
    out.append("\nstatic const RegmapBlock* const blocks[] = {\n")
    for name in names:
        out.append("    &regmapBlock_%s,\n" % c_ident(name))
    out.append("};\n\nRegmapManifest regmapManifest() { return {blocks, %du, %du}; }\n" % (len(names), table_set.total))
    out.append(guard_close(table_set.namespace))
    return "".join(out)


def output_names(table_set):
    """Every output, relative to the output directory, from the set file alone."""
    names = ["%s.h" % table_set.include]
    for table, parts in table_set.tables:
        stem = table[:-5]
        names.append("%s/%s.h" % (table_set.include, stem))
        names += ["src/%s_%d.cpp" % (stem, i) for i in range(parts)]
        names.append("manifest/%s_manifest.cpp" % stem)
    names.append("manifest/manifest.cpp")
    return names


def write_if_changed(path, text):
    if os.path.isfile(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


def generate(table_set, out_dir):
    files = {"%s.h" % table_set.include: emit_umbrella(table_set),
             "manifest/manifest.cpp": emit_manifest_index(table_set)}
    for table, parts in table_set.tables:
        stem = table[:-5]
        blocks = table_set.blocks_by_table[table]
        files["%s/%s.h" % (table_set.include, stem)] = emit_header(table_set, table, blocks)
        for i, text in enumerate(emit_sources(table_set, table, blocks, parts)):
            files["src/%s_%d.cpp" % (stem, i)] = text
        files["manifest/%s_manifest.cpp" % stem] = emit_manifest(table_set, table, blocks)
    assert sorted(files) == sorted(output_names(table_set))
    for name, text in files.items():
        write_if_changed(os.path.join(out_dir, name), text)


def main(argv=None):
    parser = argparse.ArgumentParser(description="Generates the register-map accessors from the block tables.")
    parser.add_argument("tables", help="table set directory (holds %s)" % SET_FILE)
    parser.add_argument("out", nargs="?", help="output directory")
    parser.add_argument("--namespace", help="C++ namespace of the accessors (default: the set's, else none)")
    parser.add_argument("--list-outputs", action="store_true", help="print the output files and stop")
    parser.add_argument("--list-inputs", action="store_true", help="print the set file and the table files and stop")
    parser.add_argument("--check", action="store_true", help="check the tables, write nothing")
    args = parser.parse_args(argv)
    try:
        if args.list_outputs or args.list_inputs:
            table_set = read_set(args.tables)
            names = output_names(table_set) if args.list_outputs else [SET_FILE] + [t for t, _ in table_set.tables]
            for name in names:
                print(name)
            return 0
        table_set = load(args.tables, args.namespace)
        if not args.check:
            if not args.out:
                parser.error("an output directory is needed")
            generate(table_set, args.out)
    except RegmapError as error:
        print("regmapgen: error: %s" % error, file=sys.stderr)
        return 1
    except OSError as error:
        print("regmapgen: error: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
