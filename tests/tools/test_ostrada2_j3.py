"""ostrada2 -t J3 through brisklinkFTDI, libftdi1, the stand-in libusb and the MPSSE simulator: register
and PHY reads and writes and a range of PHY reads print what the same runs print through the PCI
stand-in, and the model's trace shows them as the board's bus frames (SMBus on an I2C adapter, MDIO on
an MDIO adapter)."""
import re
import unittest

from kvtest import USB_STANDIN
from ostrada2case import Ostrada2Case

CONNECTED = re.compile(r"Connected to device '[^']*'\n")

# (device given, the adapter it opens, its register frame, its PHY read frame, the PHY address the
# probe finds: an I2C adapter reaches the PHY at the controller's SMBus address)
ADAPTERS = [
    ("J3", "FT01:I2C", "smbus read32 %08X", "smbus mdio read 01.%04X", 0x25),
    ("FT01:MDIO", "FT01:MDIO", "mdio32 read %08X @0", "mdio read 01.%04X @0", 0),
]


class J3Board(Ostrada2Case):
    def setUp(self):
        super().setUp()
        self.kvsim("set", "reg.0x10=0x12345678", "reg.0x14=0x9ABCDEF0", "reg.0x30=0x000000F3",
                   "mmd01.0x2=0x03A1", "mmd01.0x3=0xB881", "mmd01.0x4=0x8000", "mmd01.0x5=0x0082")

    def through_j3(self, device, *args):
        r, out = self.ostrada2("-t", "J3", "-d", device, *args, env=USB_STANDIN, opened=False)
        self.assertJ3Closed(r)
        return r, CONNECTED.sub("", out, count=1)

    def through_pci(self, *args):
        r, out = self.ostrada2(*args)
        return r, CONNECTED.sub("", out, count=1)

    def test_reads_and_writes_match_the_pci_stand_in(self):
        actions = [["-rr", "0x10:0x14"], ["-wr", "0x30.7:4", "0x5"], ["-rpr", "1.2:1.5"], ["-wpr", "1.0x84", "0x2000"],
                   ["-wpr", "1.0x84.15:13", "3"]]
        for device, adapter, register, phy_read, phy in ADAPTERS:
            for args in actions:
                with self.subTest(device=device, args=args):
                    self.kvsim("set", "reg.0x30=0x000000F3", "mmd01.0x84=0")
                    pci, expected = self.through_pci(*args)
                    written = self.kvsim("get", "reg.0x30", "mmd01.0x84").out
                    self.kvsim("set", "reg.0x30=0x000000F3", "mmd01.0x84=0")
                    r, out = self.through_j3(device, *args)
                    self.assertEqual(out, expected.replace("PHY 0 ", "PHY %x " % phy))
                    # The same MAC accesses, each as a frame of the board's bus, and the same state after.
                    self.assertEqual(r.bus(), pci.bus())
                    self.assertEqual(self.events(r, "mdio"), [])
                    self.assertEqual(self.kvsim("get", "reg.0x30", "mmd01.0x84").out, written)

    def test_frames_on_each_adapter(self):
        for device, adapter, register, phy_read, phy in ADAPTERS:
            with self.subTest(device=device):
                r, out = self.through_j3(device, "-rr", "0x10:0x14")
                frames = [e.split(" =")[0] for e in self.events(r, "ftdi")]
                for address in (0x10, 0x14):
                    self.assertIn("FT01 " + register % address, frames)
                r, out = self.through_j3(device, "-rpr", "1.2:1.5")
                frames = [e.split(" =")[0] for e in self.events(r, "ftdi")]
                reads = [f for f in frames if f.startswith("FT01 " + phy_read.split(" 01.")[0] + " 01.000")]
                self.assertEqual(reads[-4:], ["FT01 " + phy_read % reg for reg in range(2, 6)])


if __name__ == "__main__":
    unittest.main()
