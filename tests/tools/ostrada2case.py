"""What the ostrada2 tests share: a run on a fresh trace that checks the banner rule, the exit status,
that the device opened is closed and that the chip was never driven against its protocol."""
import re

from kvtest import ToolCase

BANNER = re.compile(r"ostrada2 \d+\.\d+\.\d+\S*\n\n")
CONNECTED = "Connected to device '0000-01:00.0'\n"


class Ostrada2Case(ToolCase):
    def setUp(self):
        super().setUp()
        self.kvsim("init")

    def ostrada2(self, *args, code=0, banner=True, opened=True, stdin=None, env=None):
        """Runs ostrada2 on a fresh trace; returns (result, output after the banner)."""
        self.clear_trace()
        r = self.run_prog("ostrada2", *args, stdin=stdin, env=env)
        self.assertEqual(r.code, code, r.out + r.err)
        out = r.out
        match = BANNER.match(out)
        if banner:
            self.assertIsNotNone(match, out[:80])
            out = out[match.end():]
        else:
            self.assertIsNone(match, out[:80])
        if opened:
            self.assertClosed(r)
        else:
            self.assertEqual(r.calls(), [])
        self.assertNoViolation(r)
        return r, out

    def events(self, result, unit):
        """The model's decoded events of one unit ("msm1", "mdio", ...), without the "ev UNIT " head."""
        head = "ev %s " % unit
        return [line[len(head):] for line in result.trace if line.startswith(head)]
