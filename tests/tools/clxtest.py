"""What the .clx image tests share: the image maker (clxmake, made beside the programs), the layout's
offsets, byte edits, an independent reading of the hashes (hashlib), and a juniver2 runner that checks
the banner and that no device was touched (the model's trace stays empty)."""
import hashlib
import os
import re
import shutil
import struct
import tempfile

from kvtest import BIN, ToolCase

HEADER = 0x1800
SMALL = 0x4000   # the smallest image the maker lays out: every payload present, quick to hash

# Header offsets.
NCB_HASH, SECDESC_HASH, PUBLIC_KEY, SECDESC_SIGN, DEMOTION_SIGN, DMB, SECDESC = (
    0x000, 0x0E0, 0x100, 0x600, 0x780, 0x900, 0x1000)
CUSTOM_POINTER, CUSTOM_LENGTH, RELAXED_FLAG, CUSTOM_HASH = 0x1020, 0x1024, 0x1028, 0x102C
MAC_POINTER, PHY_POINTER, PCIE_POINTER, KR_POINTER = 0x1000, 0x1004, 0x1008, 0x100C
MAC_IRAM, MAC_DRAM, PHY_IRAM, PHY_DRAM, PCIE_LENGTH, KR_LENGTH = 0x1100, 0x1104, 0x1108, 0x110C, 0x1110, 0x1114
MAC_HASH, PHY_HASH, PCIE_HASH, KR_HASH = 0x1120, 0x1140, 0x1160, 0x1180

# Every digest field of a header: (name, offset).
DIGESTS = [("ncbHash", NCB_HASH), ("secDescHash", SECDESC_HASH), ("customBlockHash", CUSTOM_HASH),
           ("macImageHash", MAC_HASH), ("phyImageHash", PHY_HASH), ("pcieSerdesCodeHash", PCIE_HASH),
           ("krSerdesCodeHash", KR_HASH)]


def word(data, offset):
    return struct.unpack_from("<I", data, offset)[0]


def read(path):
    with open(path, "rb") as f:
        return bytearray(f.read())


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def payloads(data, base):
    """The hashed ranges of the header at base, read independently of the module: (name, digest offset,
    start, length), with the MAC and PHY lengths summed in full and the custom block 288 bytes long."""
    w = lambda offset: word(data, base + offset)
    ranges = [("ncbHash", NCB_HASH, base + 0x20, 0x8E0), ("secDescHash", SECDESC_HASH, base + SECDESC, 0x800)]
    if w(CUSTOM_LENGTH):
        ranges.append(("customBlockHash", CUSTOM_HASH, w(CUSTOM_POINTER), 288))
    ranges += [("macImageHash", MAC_HASH, w(MAC_POINTER), w(MAC_IRAM) + w(MAC_DRAM)),
               ("phyImageHash", PHY_HASH, w(PHY_POINTER), w(PHY_IRAM) + w(PHY_DRAM)),
               ("pcieSerdesCodeHash", PCIE_HASH, w(PCIE_POINTER), w(PCIE_LENGTH)),
               ("krSerdesCodeHash", KR_HASH, w(KR_POINTER), w(KR_LENGTH))]
    return ranges


def rehash_header(data, base):
    """Recomputes a header's descriptor and NCB hashes with hashlib (after a deliberate edit)."""
    data[base + SECDESC_HASH:base + SECDESC_HASH + 32] = hashlib.sha256(data[base + SECDESC:base + HEADER]).digest()
    data[base + NCB_HASH:base + NCB_HASH + 32] = hashlib.sha256(data[base + 0x20:base + 0x900]).digest()


STATUS = re.compile(r"^    (\w+): \[(OK|INVALID|ERROR|MISSING|OUT OF BOUNDS|INAPPLICABLE)\]$")


def is_status(line):
    return STATUS.match(line) is not None


def status_lines(out):
    """One line per header of juniver2 -i output: "header N: name STATUS, ..." in printing order, or
    "header N: MISSING"."""
    lines = []
    for line in out.splitlines():
        if line.startswith("Image Header "):
            lines.append("header %s:" % line.split()[2])
        elif line == "MISSING":
            lines[-1] += " MISSING"
        elif is_status(line):
            name, status = STATUS.match(line).groups()
            lines[-1] += "%s %s %s" % ("" if lines[-1].endswith(":") else ",", name, status)
    return lines


class ClxCase(ToolCase):
    """Makes the fixed-seed key once per class; images are made per test into the case's folder."""

    @classmethod
    def setUpClass(cls):
        cls.shared = tempfile.mkdtemp(prefix="kvclx-")
        cls.key = os.path.join(cls.shared, "key.der")
        cls.clxmake("key", cls.key)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.shared, ignore_errors=True)

    @staticmethod
    def clxmake(*args):
        import subprocess
        subprocess.run([os.path.join(BIN, "clxmake"), *args], check=True)

    def make(self, name="image.clx", *options, size=SMALL):
        """An image made by clxmake with the class's key; returns its path."""
        path = os.path.join(self.dir, name)
        self.clxmake("image", "--key", self.key, "--size", str(size), *options, path)
        return path

    def juniver2(self, *args, code=0):
        """Runs juniver2; checks the banner, the exit status and that no device was opened. Returns the
        result and the output after the banner."""
        r = self.run_prog("juniver2", *args)
        self.assertEqual(r.code, code, r.out[-2000:] + r.err)
        match = re.match(r"juniver2 \d+\.\d+\.\d+\S*\n\n", r.out)
        self.assertIsNotNone(match, r.out[:80])
        self.assertEqual(r.trace, [])
        return r, r.out[match.end():]
