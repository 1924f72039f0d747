"""Listing the devices of a family through the library."""
import unittest

from kvtest import ToolCase


class ListFamily(ToolCase):
    def test_pci_family(self):
        r = self.run_prog("kvlib", "list", "PCI")
        self.assertEqual((r.out, r.code), ("Available devices for PCI family:\n    0000-01:00.0\n", 0))
        self.assertEqual(r.calls(), ["HW_Initialize = 1", "HW_NumberOfDevices = 1", "HW_DeviceList = ptr",
                                     "HW_Close"])

    def test_board_families_list_every_adapter(self):
        r = self.run_prog("kvlib", "list", "j3", fakes="j3")
        self.assertEqual((r.out, r.code), ("Available devices for j3 family:\n    FT01:I2C\n    FT01:MDIO\n", 0))

    def test_unknown_family(self):
        r = self.run_prog("kvlib", "list", "pcie")
        self.assertEqual((r.out, r.code), ("Error: Unknown device family - 'pcie'\n", 62))
        self.assertEqual(r.calls(), [])

    def test_initialisation_failure(self):
        self.kvsim("set", "fail.HW_Initialize=4:no driver")
        r = self.run_prog("kvlib", "list", "PCI")
        self.assertEqual((r.out, r.code), ("Error: Failed to initialize HW Interface\nno driver\n", 4))

    def test_tcp_servers_and_their_devices(self):
        self.kvsim("set", "tcp.servers=alpha=127.0.0.1,beta=127.0.0.2,gamma=127.0.0.3",
                   "tcp.refuse=127.0.0.2", "tcp.adapters=0000-01:00.0,0000-02:00.0")
        r = self.run_prog("kvlib", "list", "TCP")
        self.assertEqual(r.out, "Available devices for TCP family:\n"
                         "    Available devices on alpha server:\n"
                         "        TCP[127.0.0.1,0000-01:00.0]\n"
                         "        TCP[127.0.0.1,0000-02:00.0]\n"
                         "    Warning: Failed to open target server beta - 127.0.0.2\n"
                         "    Available devices on gamma server:\n"
                         "        TCP[127.0.0.3,0000-01:00.0]\n"
                         "        TCP[127.0.0.3,0000-02:00.0]\n")
        self.assertEqual(r.code, 0)
        calls = r.calls()
        # Each server that opened is closed again after its listing.
        self.assertEqual([c for c in calls if "TargetServer" in c and "Open" not in c],
                         ["SetTargetServer 1", "CloseTargetServer 1", "SetTargetServer 3", "CloseTargetServer 3"])

    def test_tcp_server_list_failures(self):
        cases = [
            ("tcp.servers=none", "There are no available devices for TCP family\n", 0),
            ("fail.updateServerList=1", "Error: Failed to update server list\n", 62),
        ]
        for knob, out, code in cases:
            with self.subTest(knob=knob):
                self.kvsim("init")
                self.kvsim("set", knob)
                r = self.run_prog("kvlib", "list", "TCP")
                self.assertEqual((r.out, r.code), (out, code))

    def test_tcp_server_that_fails_to_initialise(self):
        self.kvsim("set", "fail.HW_Initialize=3:server down")
        r = self.run_prog("kvlib", "list", "TCP")
        self.assertEqual(r.out, "Available devices for TCP family:\n"
                         "    Warning: Failed to initialize HW Interface on server kvsrv\nserver down\n")
        self.assertEqual(r.code, 0)
        self.assertIn("CloseTargetServer 1", r.calls())

    def test_no_listing_while_a_device_of_the_family_is_open(self):
        cases = [
            # (family, device to open, what the open and the close call)
            ("PCI", "PCI", ["HW_Initialize = 1", "HW_OpenAdapter 0 = 1", "HW_SetDefaultAdapter 0 = 1",
                            'HW_Device 0 = "0000-01:00.0"', "HW_CloseAdapter 0 = 1", "HW_Close"]),
            ("TCP", "TCP", None),
        ]
        for family, device, calls in cases:
            with self.subTest(family=family):
                self.clear_trace()
                r = self.run_prog("kvlib", "steps", "open", "a", device, "-", "list", family, "isopen", "a",
                                  "close", "a")
                self.assertEqual(r.out, "Connected to device '0000-01:00.0'\nopen a = 0\n"
                                 f"Error: Cannot list devices while a device is open\nlist {family} = 62\n"
                                 "isopen a = 1\nclose a\n")
                self.assertEqual(r.code, 0)
                listed = r.calls()
                if calls is not None:
                    self.assertEqual(listed, calls)   # the listing itself called nothing
                else:
                    # The open's own calls only: the open handle's server is untouched until its close.
                    self.assertEqual([c for c in listed if "TargetServer" in c or c.startswith("HW_Initialize")
                                      or c.startswith("updateServerList")],
                                     ["updateServerList = 1", "OpenTargetServer \"127.0.0.1\" = 1", "SetTargetServer 1",
                                      "HW_Initialize = 1", "CloseTargetServer 1"])

    def test_kvlib_without_arguments_lists_all_its_commands(self):
        r = self.run_prog("kvlib")
        self.assertEqual(r.code, 1)
        words = set(r.out.replace("|", " ").split())
        commands = ["open", "list", "rr", "wr", "steps", "close", "isopen", "sem", "msmr", "msmw", "fwmr", "fwmw",
                    "probe", "prr", "pwr", "pmr", "pmw", "phyctr", "minisif", "phyinfo", "efuser", "efuseburn",
                    "mdiosem", "stat", "fwstats", "fwcfg", "memparse", "maskparse", "crc16", "regspec", "phyregspec"]
        self.assertEqual([c for c in commands if c not in words], [])
        for record in ("msm,", "tdm,", "rdm,", "tpo,", "rpf,", "mac,", "pcieeq,", "serdes,", "ncsi)"):
            self.assertIn(record, words)

    def test_no_available_devices(self):
        cases = [
            # The family has no device, and a TCP server that has none.
            ("PCI", ["pci.adapters=none"], "There are no available devices for PCI family\n"),
            ("TCP", ["tcp.adapters=none"], "Available devices for TCP family:\n"
                                           "    There are no available devices for TCP family\n"),
        ]
        for family, knobs, out in cases:
            with self.subTest(family=family):
                self.kvsim("init")
                self.kvsim("set", *knobs)
                r = self.run_prog("kvlib", "list", family)
                self.assertEqual((r.out, r.code), (out, 0))

    def test_listing_another_family_while_a_device_is_open(self):
        r = self.run_prog("kvlib", "steps", "open", "a", "PCI", "-", "list", "TCP", "close", "a")
        self.assertEqual(r.out, "Connected to device '0000-01:00.0'\nopen a = 0\n"
                         "Error: Another HW Interface library is already loaded\nlist TCP = 60\nclose a\n")


if __name__ == "__main__":
    unittest.main()
