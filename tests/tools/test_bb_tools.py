"""tellmar2 and ostrada2 on a Beaglebone board's devices, as a user runs them: through brisklinkBB.so,
the lab network and the stand-in board's buses to the controller model. MAC registers and PHY
registers on an MDIO port (0) and an SMBus port (11) print what the same runs print through the PCI
stand-in, and the board's bus traffic is the same register traffic the PCI run made."""
import re
import unittest

from kvtest import BoardCase, ToolCase

CONNECTED = re.compile(r"Connected to device '[^']*'\n")

# Registers both routes start from (the board's model is set once for the class, the PCI stand-in's
# for each case).
PRESET = ["reg.0x10=0x12345678", "reg.0x14=0x9ABCDEF0", "reg.0x30=0x000000F3", "mmd01.0x2=0x03A1",
          "mmd01.0x3=0xB881", "mmd01.0x4=0x8000", "mmd01.0x5=0x0082"]

# (device, the PHY address the probe finds there: an SMBus port reaches the PHY at the controller's
# SMBus address, the event head of its PHY frames in the board's trace)
PORTS = [
    ("bb1:0", 0, "ev board mdio "),
    ("bb1:11", 0x25, "ev board bus1 smbus mdio "),
]


def phy_frames(result, head):
    """The PHY reads and writes of a run, as "read 01.0008 = B301" (the MDIO address left out: the two
    routes reach the PHY at addresses of their own)."""
    frames = []
    for text in result.events(head):
        if text.startswith(("read ", "write ")):
            frames.append(re.sub(r" @\d+", "", text))
    return frames


class PciRoute(ToolCase):
    """The same command through the PCI stand-in, on a fresh model with the preset registers."""

    def through_pci(self, program, *args):
        self.kvsim("init")
        self.kvsim("set", *PRESET)
        r, out = self.run_tool(program, *args)
        return r, CONNECTED.sub("", out, count=1)


class BoardPorts(BoardCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.board_kvsim(("init",), ("set", *PRESET))

    def setUp(self):
        super().setUp()
        self.pci = PciRoute()
        self.pci.setUp()
        self.addCleanup(self.pci.tearDown)

    def test_ostrada2_reads_and_writes_match_the_pci_stand_in(self):
        actions = [["-rr", "0x10:0x14"], ["-wr", "0x30.7:4", "0x5"], ["-rpr", "1.2:1.5"], ["-wpr", "1.0x84", "0x2000"],
                   ["-wpr", "1.0x84.15:13", "3"], ["-rr64", "0x10"]]
        for device, phy, head in PORTS:
            for args in actions:
                with self.subTest(device=device, args=args):
                    pci, expected = self.pci.through_pci("ostrada2", *args)
                    # The board's registers back to the preset, as a user would put them.
                    self.run_board_tool("ostrada2", "-d", device, "-wr", "0x30", "0xF3")
                    self.run_board_tool("ostrada2", "-d", device, "-wpr", "1.0x84", "0")
                    r, out = self.run_board_tool("ostrada2", "-d", device, *args)
                    self.assertEqual(out, expected.replace("PHY 0 ", "PHY %x " % phy))
                    # The same MAC accesses and the same PHY frames, now on the board's buses.
                    self.assertEqual(r.bus(), pci.bus())
                    self.assertEqual(phy_frames(r, head)[-len(phy_frames(pci, "ev mdio ")) or len(r.trace):],
                                     phy_frames(pci, "ev mdio "))
                    self.assertEqual(r.opened()[0][0], int(device.split(":")[1]))

    def test_tellmar2_matches_the_pci_stand_in(self):
        for device, phy, head in PORTS:
            with self.subTest(device=device):
                pci, expected = self.pci.through_pci("tellmar2", "-d", "1:0.0")
                r, out = self.run_board_tool("tellmar2", "-d", device)
                self.assertEqual(out, expected)


if __name__ == "__main__":
    unittest.main()
