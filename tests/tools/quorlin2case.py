"""What the quorlin2 tests share: the update agent and the new images made by clxmake once per class,
quorlin2 run against the model (traced, or untraced where it busy-polls for seconds), the model's flash
dumped whole, and bektoril2 as the judge of what the flash holds."""
import os
import re
import time

from bektoril2case import BektorilCase, CORRECT, READING
from clxtest import read, write

CONNECTED = "Connected to device '0000-01:00.0'\n"
BOOTED = ("Starting hostboot (requested by user)...\n"
          "Chip reset completed (boot from host). Time: N ms\n"
          "Success load UpdateAgent\n")
CHIP = 0x400000   # the factory flash chip (W25Q32) holds 4 MiB
NEW = 0x10000     # the new image: 16 fragments of 1024 dwords
OLD = 0x8000      # what the flash holds before


def normal(out):
    """The boot's time, which varies from run to run, as N."""
    return re.sub(r"Time: \d+ ms", "Time: N ms", out)


class QuorlinCase(BektorilCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.agent = os.path.join(cls.shared, "agent.clx")
        cls.clxmake("image", "--key", cls.key, "--size", "0x4000", "--agent", cls.agent)
        cls.new = os.path.join(cls.shared, "new.clx")
        cls.clxmake("image", "--key", cls.key, "--size", str(NEW), cls.new)
        cls.old = os.path.join(cls.shared, "old.clx")
        cls.clxmake("image", "--key", cls.key, "--size", str(OLD), "--custom-length", "0", cls.old)

    def load_old(self):
        """The flash holds the old image (0xFF after it); returns the whole flash as it then is."""
        self.load(read(self.old))
        return self.flash()

    def quorlin2(self, *args, code=0):
        """Runs quorlin2 traced; returns the result and its output after the banner, boot time as N."""
        r, out = self.run_tool("quorlin2", *args, code=code)
        return r, normal(out)

    def quorlin2_untraced(self, *args, code=0):
        """Runs quorlin2 with the trace off (it busy-polls); returns the output after the banner and the
        seconds it took."""
        start = time.monotonic()
        r = self.run_prog("quorlin2", *args, env={"KVSIM_TRACE": ""})
        took = time.monotonic() - start
        self.assertEqual(r.code, code, r.out + r.err)
        self.assertTrue(r.out.startswith("quorlin2 "), r.out[:80])
        return normal(r.out.split("\n\n", 1)[1]), took

    def set(self, *settings):
        self.kvsim("set", *settings)

    def flash(self):
        path = os.path.join(self.dir, "dump.bin")
        self.kvsim("dump-flash", path)
        return read(path)

    def assertFlashHolds(self, image):
        flash = self.flash()
        self.assertEqual(len(flash), CHIP)
        self.assertTrue(flash == image + b"\xff" * (CHIP - len(image)), "the flash differs from the image")

    def assertChipPasses(self):
        self.assertEqual(self.bektoril2(), self.flash_type() + READING + CORRECT)

    def assertChipFails(self, line):
        self.assertEqual(self.bektoril2(code=69), self.flash_type() + READING + line + "\n")

    @staticmethod
    def events(result, unit="agent"):
        prefix = "ev %s " % unit
        return [line[len(prefix):] for line in result.trace if line.startswith(prefix)]
