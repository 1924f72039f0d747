"""tellmar2 and ostrada2 on a Beaglebone board's devices, as a user runs them: through brisklinkBB.so,
the lab network and the stand-in board's buses to the controller model. MAC registers over SMBus (port
11) and over MDIO (port 0), PHY registers and a range of PHY reads over MDIO (and over SMBus with the
PHY's SMBus address given) print what the same runs print through the PCI stand-in, and the board's bus
traffic is the register traffic of the PCI run."""
import os
import re
import time
import unittest

from kvtest import BoardCase, ToolCase

CONNECTED = re.compile(r"Connected to device '[^']*'\n")

# What both routes start from: a few registers of our own, and a heartbeat that holds still (the model
# counts it from its load, and the board's model was loaded long before the PCI stand-in's).
PRESET = ["reg.0x10=0x12345678", "reg.0x14=0x9ABCDEF0", "reg.0x30=0x000000F3", "mmd01.0x2=0x03A1",
          "mmd01.0x3=0xB881", "mmd01.0x4=0x8000", "mmd01.0x5=0x0082", "fw.heartbeat=stopped"]

# (device, ostrada2's options that select the PHY, the PHY address it then uses, the trace head of the
# board's PHY frames there): on an SMBus port the PHY answers at the controller's SMBus address, which
# is given, as a probe cannot find it (its first try, address 0, fails, and the plug-in keeps the
# failure).
PORTS = [
    ("BB1:0", [], 0, "ev board mdio "),
    ("BB1:11", ["--phy_id", "0x25"], 0x25, "ev board bus1 smbus mdio "),
]
# The PCI run with the PHY given alike.
PCI_SELECT = {0: [], 0x25: ["--phy_id", "0"]}

# What tellmar2 does not print when it finds no PHY.
PHY_LINES = ("PHY FW ", "PHY System Uptime:", "Temperature:")

# The MAC's MDIO master and its semaphore: the PCI route reaches the PHY through them, a board through
# its own bus.
MDIO_MASTER = set(range(0x280, 0x294, 4)) | {0x3A0}
CONFIG_HEADER = 0x16000


def phy_frames(result, head):
    """The PHY reads and writes of a run as "read 01.0008 = B301", without the MDIO address (each
    route reaches the PHY at an address of its own)."""
    return [re.sub(r" @\d+", "", text) for text in result.events(head) if text.startswith(("read ", "write "))]


def pci_mac_traffic(result):
    """The PCI run's MAC register accesses without its MDIO transactions, and its configuration-space
    reads as a board reaches them: through the configuration header's mirror in the MAC space."""
    out = []
    for line in result.trace:
        kind, _, rest = line.partition(" ")
        if kind in ("rd", "wr"):
            address, value = (int(x, 16) for x in rest.split())
            if address not in MDIO_MASTER:
                out.append((kind, address, value))
        elif kind == "cfg.rd":
            offset, value = (int(x, 16) for x in rest.split())
            out.append(("rd", CONFIG_HEADER + offset, value))
    return out


class PciRoute(ToolCase):
    """The same command through the PCI stand-in, on a factory chip with the preset."""

    def through_pci(self, program, *args):
        if os.path.exists(self.state):
            os.remove(self.state)
        self.kvsim("set", *PRESET)
        r, out = self.run_tool(program, *args)
        return r, CONNECTED.sub("", out, count=1)


class BoardPorts(BoardCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.set_board(*PRESET)

    def setUp(self):
        super().setUp()
        self.pci = PciRoute()
        self.pci.setUp()
        self.addCleanup(self.pci.doCleanups)

    def test_ostrada2_registers_match_the_pci_stand_in(self):
        # (arguments, the preset value of what they write, which a user puts back first)
        actions = [(["-rr", "0x10:0x14"], None), (["-wr", "0x30.7:4", "0x5"], ["-wr", "0x30", "0xF3"]),
                   (["-rpr", "1.2:1.5"], None), (["-wpr", "1.0x84", "0x2000"], ["-wpr", "1.0x84", "0"]),
                   (["-wpr", "1.0x84.15:13", "3"], ["-wpr", "1.0x84", "0"])]
        for device, select, phy, head in PORTS:
            for args, preset in actions:
                with self.subTest(device=device, args=args):
                    pci, expected = self.pci.through_pci("ostrada2", *PCI_SELECT[phy], *args)
                    if preset:
                        self.run_board_tool("ostrada2", "-d", device, *select, *preset)
                    r, out = self.run_board_tool("ostrada2", "-d", device, *select, *args)
                    self.assertEqual(out, expected.replace("PHY 0 ", "PHY %x " % phy))
                    # The same MAC accesses and PHY frames, on the board's buses.
                    self.assertEqual(r.bus(), pci_mac_traffic(pci))
                    self.assertEqual(phy_frames(r, head), phy_frames(pci, "ev mdio "))
                    self.assertEqual({port for port, _ in r.opened()}, {int(device.split(":")[1])})

    def test_tellmar2_matches_the_pci_stand_in(self):
        pci, expected = self.pci.through_pci("tellmar2", "-d", "1:0.0")
        r, out = self.run_board_tool("tellmar2", "-d", "BB1:0")
        self.assertEqual(out, expected)
        self.assertEqual(r.bus(), pci_mac_traffic(pci))
        self.assertEqual(phy_frames(r, "ev board mdio "), phy_frames(pci, "ev mdio "))

    def test_tellmar2_on_an_smbus_port_reads_the_mac_and_finds_no_phy(self):
        pci, expected = self.pci.through_pci("tellmar2", "-d", "1:0.0")
        start = time.monotonic()
        r, out = self.run_board_tool("tellmar2", "-d", "BB1:11")
        elapsed = time.monotonic() - start
        lines = [line for line in expected.splitlines(True) if not line.startswith(PHY_LINES)]
        lines.insert(3, "PHY is not found or under reset/startup\n")
        self.assertEqual(out, "".join(lines))
        # Nothing answers at SMBus address 0, the probe's first try; the rest of the probe reaches the
        # PHY through the controller's SMBus address, and the plug-in reports every try as failed.
        self.assertEqual(r.events("ev board bus1 smbus address ")[0], "0x00 not acknowledged")
        self.assertSmbusProbe([phy for _, phy in r.opened() if phy != 0x79], elapsed)


if __name__ == "__main__":
    unittest.main()
