"""bektoril2 as a user meets it: its command line, the production check of the 2 MiB it reads from the
model's flash (good images, one flipped byte in each region, relaxed mode, the key hash of -m), the
driver's own codes, and the flash interface left as it was found."""
import os
import re
import signal
import unittest

from bektoril2case import BektorilCase, CORRECT, READING, word
from clxtest import read, write
from efuse_tools import HeldRun
from kvtest import BIN


class CommandLine(BektorilCase):
    def test_help(self):
        for args in (["-h"], ["--help"], ["-help"], ["-h", "-m", "/nonexistent.mask"]):
            with self.subTest(args=args):
                out = self.bektoril2(*args)
                self.assertUsage(out, os.path.join("bektoril2", "usage.txt"))

    def test_refused(self):
        program = os.path.join(BIN, "bektoril2")
        for args, text in [
            (["extra"], "%s: unrecognized argument 'extra'\n" % program),
            (["-t", "Pci"], "Error: Unrecognized HW Interface type - 'Pci'\n"),
            (["-x"], ""),
            (["-m"], ""),
        ]:
            with self.subTest(args=args):
                self.assertEqual(self.bektoril2(*args, code=1), text)

    def test_mask_files(self):
        short = os.path.join(self.dir, "short.mask")
        with open(short, "w") as f:
            f.write("0x00000000 0x00000000\n" * 191)
        out = self.bektoril2("-m", short, code=61)
        self.assertNotIn("Connected", out)
        out = self.bektoril2("-m", os.path.join(self.dir, "missing.mask"), code=67)
        self.assertNotIn("Connected", out)


class GoodImage(BektorilCase):
    def test_good_image_and_the_interface_restored(self):
        self.load()
        # The interface as some other user left it: the close puts these back.
        self.kvsim("set", "reg.0x100=0x1234", "reg.0x534=0x0AB", "reg.0x530=0x0312", "reg.0x404=0x7")
        self.assertEqual(self.bektoril2(), self.flash_type() + READING + CORRECT)
        r = self.kvsim("get", "reg.0x100", "reg.0x534", "reg.0x530", "reg.0x404")
        self.assertEqual(r.out, "0x00001234\n0x000000AB\n0x00000312\n0x00000007\n")


class KeyHash(BektorilCase):
    def test_key_hash(self):
        mask = os.path.join(self.dir, "image.mask")
        image = read(self.make("image.clx", "--mask", mask, size=0x200000))
        self.load(image)
        self.assertEqual(self.bektoril2("-m", mask), self.flash_type() + READING + CORRECT)
        with open(mask) as f:
            lines = f.read().splitlines()
        lines[186] = "0x12345678 0xFFFFFFFF"
        with open(mask, "w") as f:
            f.write("\n".join(lines) + "\n")
        self.assertEqual(self.bektoril2("-m", mask, code=69),
                         self.flash_type() + READING + "Error: Public key hash not matched\n")


def flipped(image, offset):
    image = bytearray(image)
    image[offset] ^= 0x01
    return image


class Regions(BektorilCase):
    """One flipped byte per region: 69 with the step's line where the check looks, 0 where it does not."""

    def check(self, cases):
        image = read(self.make("image.clx", size=0x200000))
        for where, offset, code, line in cases(image):
            with self.subTest(where=where):
                self.load(flipped(image, offset))
                out = self.bektoril2(code=code)
                self.assertEqual(out, self.flash_type() + READING + line + "\n")


class NcbRegion(Regions):
    def test_ncb(self):
        self.check(lambda image: [
            ("NCB first hashed byte", 0x20, 69, "Error: No valid NCB found in image"),
            ("NCB last byte", 0x8FF, 69, "Error: No valid NCB found in image"),
        ])


class HeaderRegion(Regions):
    def test_header(self):
        self.check(lambda image: [
            ("demotion block", 0xA00, 69, "Error: Demotion should not be used in production"),
            ("header end", 0xFFF, 69, "Error: Demotion should not be used in production"),
        ])


class DescriptorRegion(Regions):
    def test_descriptor(self):
        self.check(lambda image: [
            ("SecDesc", 0x1200, 69, "Error: Security descriptor hash is not valid"),
            ("custom block last hashed byte", word(image, 0x1020) + 287, 69,
             "Error: Customization block hash not matched"),
        ])


class FirmwareRegions(Regions):
    def test_firmware(self):
        self.check(lambda image: [
            ("MAC firmware", word(image, 0x1000) + 5, 69, "Error: MAC FW hash not matched"),
            ("PHY firmware", word(image, 0x1004) + 5, 69, "Error: PHY FW hash not matched"),
        ])


class UncheckedRegions(Regions):
    def test_serdes_and_option_rom(self):
        self.check(lambda image: [
            ("PCIe SerDes code", word(image, 0x1008) + 5, 0, "Production image is correct"),
            ("option ROM", word(image, 0x1010) + 5, 0, "Production image is correct"),
        ])



class VpdRegion(Regions):
    def test_vpd(self):
        self.check(lambda image: [("VPD", word(image, 0x1018) + 5, 0, "Production image is correct")])


class RelaxedHeader(BektorilCase):
    def test_damaged_header0(self):
        image = read(self.make("image.clx", size=0x200000))
        self.load(flipped(image, 0x40))
        self.assertEqual(self.bektoril2(code=69),
                         self.flash_type() + READING + "Error: No valid NCB found in image\n")
        self.assertEqual(self.bektoril2("--relaxed"), self.flash_type() + READING + CORRECT)



class RelaxedSigning(BektorilCase):
    def test_relaxed_signing(self):
        self.load(None, "--relaxed")
        self.assertEqual(self.bektoril2(code=69),
                         self.flash_type() + READING + "Error: Relaxed signing is not allowed\n")


class OtherChips(BektorilCase):
    def test_other_chips(self):
        for chip, name in [("SFDP", "Standard Discoverable"), ("AT45DB641E", "Atmel AT45DB641E")]:
            with self.subTest(chip=chip):
                self.load()
                self.kvsim("set", "flash.chip=" + chip)
                self.assertEqual(self.bektoril2(), self.flash_type(name) + READING + CORRECT)



class FlagStatusChip(BektorilCase):
    def test_mt25ql(self):
        self.load()
        self.kvsim("set", "flash.chip=MT25QL")
        self.assertEqual(self.bektoril2(), self.flash_type("Micron MT25QL") + READING + CORRECT)


class DriverCodes(BektorilCase):
    def test_unknown_and_absent(self):
        for chip, line in [("NOSFDP", "Unknown; manufacturerID = 0xef; deviceID = 0x4018"),
                           ("ABSENT", "Unknown; manufacturerID = 0xff; deviceID = 0xffff")]:
            with self.subTest(chip=chip):
                self.kvsim("set", "flash.chip=" + chip)
                r, out = self.run_tool("bektoril2", code=205)
                self.assertEqual(out, self.flash_type(line) + "Error while initializing FLASH: 205\n")
                # Opened with configuration 16; the close puts back what the interface held.
                writes = [(a, v) for kind, a, v in r.bus() if kind == "wr"]
                self.assertEqual([v for a, v in writes if a == 0x534], [16, 0])
                self.assertEqual(writes[-4:], [(0x100, 0), (0x534, 0), (0x530, 0), (0x404, 0)])

    def test_open_fails(self):
        self.kvsim("set", "fail.HW_OpenAdapter=5:adapter gone")
        self.run_tool("bektoril2", code=5, opened=False)


class Timeouts(BektorilCase):
    def test_interface_stuck(self):
        # Identification times out, the interface is reset, and the second try stops at its first wait.
        self.kvsim("set", "flash.interface.busy=forever")
        r, out = self.run_tool("bektoril2", code=203)
        timeout = "FLASH interface ready timeout while trying to read the FLASH device ID (Atmel AT25F512A style read).\n"
        self.assertEqual(out, "Connected to device '0000-01:00.0'\n" + timeout +
                         "Error while initializing FLASH: 203\n")
        self.assertIn("ev flash interface reset", r.trace)

    def test_flash_busy(self):
        self.kvsim("set", "flash.chip=W25Q16DW", "flash.busy=forever")
        out = self.bektoril2(code=204)
        self.assertEqual(out, self.flash_type("Winbond W25Q16DW") + "Reading image from FLASH...\n"
                         "Error reading flash image: 204\n")

    def test_lines_reach_a_pipe_before_the_wait(self):
        """Behind a pipe, what was printed is there while the tool waits for a busy flash (two waits of
        50 s on this chip): held at its first status read that finds the flash busy, then killed, the
        tool has given every line up to "Reading image from FLASH..."."""
        self.kvsim("set", "flash.busy=forever")
        run = HeldRun(self, "bektoril2")
        run.read_until("rd 0000010C 00000001")   # the read's wait has begun
        run.proc.kill()
        code, out, _ = run.finish()
        self.assertEqual(code, -signal.SIGKILL)
        self.assertRegex(out, r"^bektoril2 \S+\n\n" + re.escape(self.flash_type() + "Reading image from FLASH...\n")
                         + "$")


if __name__ == "__main__":
    unittest.main()
