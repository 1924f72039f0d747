"""brisklinkFTDI.so beside the programs: what it exports, and its adapter list as the library shows it
over the stand-in libusb and the simulated chips."""
import os
import unittest

from kvtest import BIN, GOLDEN, USB_STANDIN, ToolCase
from test_plugin_exports import J3, nm_dynamic, required, unresolved

PLUGIN = os.path.join(BIN, "brisklinkFTDI.so")
# Besides the interface layer: the registry's name list and the raw channel class.
OWN_DATA = {"cDeviceNames", "cDeviceNamesCount", "_TESSEL_CONTROL"}


class Exports(unittest.TestCase):
    def exported(self):
        return [(kind, name) for kind, name in nm_dynamic(PLUGIN, "--defined-only")
                if not name.startswith("__odr_asan")]

    def test_the_layer_the_registry_names_and_ftdi_interface(self):
        with open(os.path.join(GOLDEN, "plugin_layer_exports.txt"), encoding="utf-8") as f:
            layer = set(f.read().split())
        names = {name for _, name in self.exported()}
        self.assertEqual(names - layer - OWN_DATA, {n for n in names if "14FTDI_Interface" in n})
        self.assertEqual((layer | OWN_DATA) - names, set())
        self.assertEqual(set(required(J3)) - names, set())
        self.assertIn("HW_Interface_Object", names)
        for member in ("initialize", "open", "closeAdapter", "ftdiReadAdapter", "setDefaultAdapter"):
            self.assertTrue([n for n in names if "14FTDI_Interface" in n and member in n], member)

    def test_nothing_unresolved_and_nothing_unique(self):
        self.assertEqual(unresolved(PLUGIN), set())
        self.assertEqual([kind for kind, _ in self.exported() if kind == "u"], [])


class Listing(ToolCase):
    def test_j3_and_tessel_boards(self):
        self.kvsim("set", "ftdi.chips=FT232H,FT01,J3U I2C MDIO,j3;FT2232H,TS01,Tessel,none,tessel;"
                          "FT232H,AA07,J3D MDIO,j3")
        r = self.run_prog("kvlib", "list", "j3", env=USB_STANDIN)
        self.assertEqual((r.out, r.code),
                         ("Available devices for j3 family:\n    AA07\n    FT01:I2C\n    FT01:MDIO\n    TS01B\n", 0))

    def test_more_than_64_adapters_end_the_process(self):
        # Eleven dual-channel boards of three protocols per channel: 66 adapters.
        chips = ";".join("FT2232H,M%02d,J3U I2C MDIO JTAG,j3,j3" % i for i in range(11))
        self.kvsim("set", "ftdi.chips=" + chips)
        r = self.run_prog("kvlib", "list", "j3", env=USB_STANDIN)
        self.assertEqual(r.code, 1)
        self.assertEqual(r.out, "")
        self.assertIn("Error: Too many devices connected. Code needs modified. Current limit: 64\n", r.err)


if __name__ == "__main__":
    unittest.main()
