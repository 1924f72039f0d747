"""What the eFuse tools' tests share: a factory chip for each case, a run on the default device that
strips its "Connected" line, the model's fuses and files written in the case's folder."""
import os

from kvtest import ToolCase

CONNECTED = "Connected to device '0000-01:00.0'\n"


class FuseToolCase(ToolCase):
    def setUp(self):
        super().setUp()
        self.kvsim("init")

    def tool(self, program, *args, **kw):
        """Runs the tool on the default device; returns the result and what follows the open."""
        r, out = self.run_tool(program, *args, **kw)
        if kw.get("opened", True):
            self.assertTrue(out.startswith(CONNECTED), out[:80])
            out = out[len(CONNECTED):]
        return r, out

    def fuses(self):
        """The model's 192 fuse dwords, as kvsim dumps them."""
        out = self.kvsim("dump-fuses").out
        return [int(line.split(":")[1], 16) for line in out.splitlines()]

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path
