"""pellinor2 when the boot ROM takes the ramp up and never finishes it: the 5 s command wait runs out,
the ramp down is tried and refused (the boot ROM is still busy), and both are said."""
from test_pellinor2 import RAMP_UP, RblCase


class CommandTimeout(RblCase):
    def test_ramp_up_never_finishes(self):
        self.kvsim("set", "boot.maintenance=busy@4")
        before = self.fuses()
        r, out = self.pellinor2("-m", "1:2:3:4:5:6", code=76)
        self.assertEqual(out, "Error: Failed to execute RBL command\n"
                              "Error: Can't execute RBL maintenance command, RBL is busy\n"
                              "Error: Failed to ramp down VDDQ\n")
        self.assertEqual(self.fuses(), before)
        self.assertEqual(self.power(r), [])   # the command never ran
