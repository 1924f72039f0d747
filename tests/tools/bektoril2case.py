"""What the bektoril2 tests share: a 2 MiB .clx image made by clxmake, loaded into the model's flash
with kvsim, and bektoril2 run on it. A whole 2 MiB read is half a million interface commands, so only the
cases that look at the bus keep the trace; the others run with the trace off and check what was printed
and the exit status."""
import os
import re
import struct

from clxtest import ClxCase, read, write
from kvtest import BIN

IMAGE = 0x200000

CONNECTED = "Connected to device '0000-01:00.0'\n"
READING = "Reading image from FLASH...\nVerifying FLASH image...\n"
CORRECT = "Production image is correct\n"


def word(data, offset):
    return struct.unpack_from("<I", data, offset)[0]


class BektorilCase(ClxCase):
    def load(self, image=None, *options):
        """Makes (or takes) a 2 MiB image, loads it into the flash; returns its bytes."""
        if image is None:
            image = read(self.make("image.clx", *options, size=IMAGE))
        path = os.path.join(self.dir, "flash.bin")
        write(path, image)
        self.kvsim("load-flash", path)
        return image

    def bektoril2(self, *args, code=0, traced=False, env=None):
        """Runs bektoril2; returns the output after the banner. Untraced runs check the banner and the
        exit status; traced ones everything run_tool checks."""
        if traced:
            return self.run_tool("bektoril2", *args, code=code, env=env)[1]
        extra = {"KVSIM_TRACE": ""}
        extra.update(env or {})
        r = self.run_prog("bektoril2", *args, env=extra)
        self.assertEqual(r.code, code, r.out + r.err)
        match = re.match(r"bektoril2 \d+\.\d+\.\d+\S*\n\n", r.out)
        self.assertIsNotNone(match, r.out[:80])
        return r.out[match.end():]

    def flash_type(self, name="Winbond W25Q32"):
        return CONNECTED + "FLASH type = %s\n" % name
