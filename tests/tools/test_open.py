"""Opening devices through the library, as kvlib drives it: messages, exit statuses and the plug-in
calls the model saw."""
import os
import shutil
import subprocess
import unittest

from kvtest import BIN, FAKES, BoardCase, ToolCase

OPEN_CLOSE_PCI = [
    "HW_Initialize = 1",
    "HW_OpenAdapter 0 = 1",
    "HW_SetDefaultAdapter 0 = 1",
    'HW_Device 0 = "0000-01:00.0"',
    "HW_CloseAdapter 0 = 1",
    "HW_Close",
]

DIAG_PARAMETERS = [
    (18, 0x002E0280), (19, 0x042E0280), (4, 0x042003A0), (5, 0x042003A0), (6, 0x04200280), (7, 0x046C0284),
    (8, 0x086C0284), (9, 0x0C6C0284), (10, 0x042F0284), (11, 0x003F0284), (12, 0x00050284), (13, 0x00000284),
    (14, 0x0000028C), (15, 0x00000290), (16, 0x00000288), (20, 0x0CE20280), (21, 0x43E50280), (17, 0x03E80001),
]


def device_numbers(result):
    return [c for c in result.calls() if c.startswith("HW_DeviceNumber")]


class KeywordOpen(ToolCase):
    def test_keyword_opens_adapter_zero_and_says_so(self):
        for keyword in ("PCI", "pci"):
            with self.subTest(keyword=keyword):
                self.clear_trace()
                r = self.run_prog("kvlib", "open", keyword)
                self.assertEqual(r.out, "Connected to device '0000-01:00.0'\n")
                self.assertEqual(r.code, 0)
                self.assertEqual(r.calls(), OPEN_CLOSE_PCI)

    def test_family_type_given_with_its_own_keyword_is_a_keyword_open(self):
        r = self.run_prog("kvlib", "open", "pci", "PCI")
        self.assertEqual((r.out, r.code), ("Connected to device '0000-01:00.0'\n", 0))

    def test_mixed_case_is_no_keyword(self):
        r = self.run_prog("kvlib", "open", "Pci")
        self.assertEqual(r.out, "Error: Failed to parse PCI device name 'Pci': 'Invalid device number'\n")
        self.assertEqual(r.code, 61)
        # The plug-in was loaded and initialised, then released by the close after the failure.
        self.assertEqual(r.calls(), ["HW_Initialize = 1", "HW_Close"])

    def test_null_device_name_prints_as_empty(self):
        self.kvsim("set", "null.HW_Device=1")
        r = self.run_prog("kvlib", "open", "PCI")
        self.assertEqual((r.out, r.code), ("Connected to device ''\n", 0))


class PciNames(ToolCase):
    def test_names_reach_the_plugin_in_canonical_form(self):
        self.kvsim("set", "pci.adapters=0000-01:00.0,0000-00:03.0,0001-0A:1F.7")
        cases = [
            ("1:0.0", "0000-01:00.0", 0),
            ("3", "0000-00:03.0", 1),
            ("01:", "0000-01:00.0", 0),
            ("0x1-a:1f.7", "0001-0A:1F.7", 2),
        ]
        for name, canonical, adapter in cases:
            with self.subTest(name=name):
                self.clear_trace()
                r = self.run_prog("kvlib", "open", name)
                self.assertEqual((r.out, r.code), ("", 0))   # a named open prints nothing
                self.assertEqual(device_numbers(r), [f'HW_DeviceNumber "{canonical}" = {adapter}'])
                self.assertIn(f"HW_OpenAdapter {adapter} = 1", r.calls())

    def test_invalid_names_give_their_reason(self):
        cases = [
            ("10000-00:00.0", "Invalid domain number"),
            ("100:0", "Invalid bus number"),
            ("0:100", "Invalid device number"),
            ("0:1f.8", "Invalid function number"),
        ]
        for name, reason in cases:
            with self.subTest(name=name):
                self.clear_trace()
                # Given the family: "100:0" alone would be guessed a BB name by its ":0".
                r = self.run_prog("kvlib", "open", name, "PCI")
                self.assertEqual(r.out, f"Error: Failed to parse PCI device name '{name}': '{reason}'\n")
                self.assertEqual(r.code, 61)
                self.assertEqual(device_numbers(r), [])

    def test_unknown_adapter_reports_the_plugins_failure(self):
        r = self.run_prog("kvlib", "open", "0:5")
        self.assertEqual(r.out, "Error: Failed to open device '0:5'\nDevice '0000-00:05.0' not found\n")
        self.assertEqual(r.code, 1)
        self.assertNotIn("HW_OpenAdapter", " ".join(r.calls()))


class PluginFailures(ToolCase):
    def test_injected_failures_print_the_plugin_text_and_return_its_code(self):
        cases = [
            ("fail.HW_Initialize=7:init broke", ["open", "PCI"], "Error: Failed to initialize HW Interface\ninit broke\n", 7),
            ("fail.HW_Initialize=7", ["open", "PCI"], "Error: Failed to initialize HW Interface\n\n", 7),
            ("fail.HW_Initialize=0:no code", ["open", "PCI"], "Error: Failed to initialize HW Interface\nno code\n", 62),
            ("fail.HW_OpenAdapter=9:busy", ["open", "PCI"], "Error: Failed to open device - busy\n", 9),
            ("fail.HW_OpenAdapter=0:busy", ["open", "PCI"], "Error: Failed to open device - busy\n", 62),
            ("fail.HW_DeviceNumber=5:gone", ["open", "1:0.0"], "Error: Failed to open device '1:0.0'\ngone\n", 5),
            ("fail.HW_DeviceNumber=5", ["open", "1:0.0"], "Error: Failed to open device '1:0.0'\n\n", 5),
        ]
        for knob, args, out, code in cases:
            with self.subTest(knob=knob):
                self.kvsim("init")
                self.kvsim("set", knob)
                self.clear_trace()
                r = self.run_prog("kvlib", *args)
                self.assertEqual((r.out, r.code), (out, code))
                # Whatever failed, the close after it releases the plug-in.
                self.assertEqual(r.calls()[-1], "HW_Close")


class LoadFailures(ToolCase):
    def test_missing_plugin_file(self):
        # A copy of kvlib in a folder without plug-ins finds none beside it.
        lonely = os.path.join(self.dir, "lonely")
        os.mkdir(lonely)
        shutil.copy(os.path.join(BIN, "kvlib"), lonely)
        proc = subprocess.run([os.path.join(lonely, "kvlib"), "open", "PCI"], capture_output=True, text=True,
                              env=self.env())
        self.assertEqual(proc.stdout, "Error: Failed to load library 'brisklinkOstrada.so'\n"
                         "brisklinkOstrada.so: cannot open shared object file: No such file or directory\n")
        self.assertEqual(proc.returncode, 60)

    def test_files_that_are_no_usable_plugin(self):
        for folder, why in (("notso", "invalid ELF header"), ("unresolved", "undefined symbol")):
            with self.subTest(folder=folder):
                r = self.run_prog("kvlib", "open", "PCI", fakes=folder)
                lines = r.out.splitlines()
                self.assertEqual(lines[0], "Error: Failed to load library 'brisklinkOstrada.so'")
                self.assertTrue(lines[1].startswith(os.path.join(FAKES, folder, "brisklinkOstrada.so: ")), lines[1])
                self.assertIn(why, lines[1])
                self.assertEqual(len(lines), 2)
                self.assertEqual(r.code, 60)

    def test_first_missing_name_in_binding_order_is_reported(self):
        # The close after the failed open calls HW_Close when the loader had bound it before the gap:
        # it comes sixth in the binding order, after HW_Initialize ... HW_Open.
        unbound, bound = [], ["HW_Close"]
        cases = [
            ("missing-HW_Initialize", ["PCI"], "HW_Initialize", unbound),
            ("missing-HW_Open", ["PCI"], "HW_Open", unbound),   # required although nothing calls it
            ("missing-KV_API_MDIO_Write", ["PCI"], "KV_API_MDIO_Write", bound),
            ("missing-HW_API_Read32", ["PCI"], "HW_API_Read32", bound),
            ("missing-HW_Write-HW_Read64", ["PCI"], "HW_Write", bound),
            ("missing-SetTargetServer", ["TCP"], "SetTargetServer", bound),
            ("missing-HW_NonPythonRequestInterrupt", ["DIAG"], "HW_NonPythonRequestInterrupt", bound),
            # The J3 fake has no configuration-space access, which the PCI family requires.
            ("j3-as-pci", ["FT01:I2C", "PCI"], "HW_ConfigSpaceRead", bound),
        ]
        for folder, args, name, calls in cases:
            with self.subTest(folder=folder):
                self.clear_trace()
                r = self.run_prog("kvlib", "open", *args, fakes=folder)
                self.assertEqual(r.out, f"Error: Failed to load function {name} from library\n")
                self.assertEqual(r.code, 60)
                # Nothing of the plug-in ran but the clean-up of what was bound before the gap.
                self.assertEqual(r.calls(), calls)

    def test_half_loaded_plugin_refuses_a_second_load_of_its_family(self):
        r = self.run_prog("kvlib", "steps", "open", "a", "PCI", "-", "open", "b", "PCI", "-", "close", "a",
                          fakes="missing-KV_API_MDIO_Write")
        self.assertEqual(r.out, "Error: Failed to load function KV_API_MDIO_Write from library\nopen a = 60\n"
                         "Error: Another HW Interface library is already loaded\nopen b = 60\nclose a\n")
        self.assertEqual(r.calls(), ["HW_Close"])   # the close releases it; nothing was initialised


class BoardFamilies(ToolCase):
    def read_bus(self, name, fakes):
        self.clear_trace()
        r = self.run_prog("kvlib", "rr", name, "0x10", fakes=fakes)
        self.assertEqual(r.code, 0, r.out)
        reads = [c for c in r.calls() if c.startswith("HW_Read32")]
        self.assertEqual(len(reads), 1)
        return r, reads[0].split()[2]

    def test_bus_selector_follows_the_name_the_plugin_reports(self):
        cases = [
            ("j3", None, "J3", "0x79", 0),
            ("j3", None, "FT01:I2C", "0x79", 0),
            ("j3", None, "FT01:MDIO", "0x00", 1),
            ("j3", "j3.adapters=FT01:MDIO,FT01:I2C", "J3", "0x00", 0),
        ]
        for fakes, knob, name, bus, adapter in cases:
            with self.subTest(name=name, knob=knob):
                self.kvsim("init")
                if knob:
                    self.kvsim("set", knob)
                r, seen = self.read_bus(name, fakes)
                self.assertEqual(seen, bus)
                self.assertIn(f"HW_SetDeviceParameters {adapter} 0 0x00000001", r.calls())
                lists = [c for c in r.calls() if c.startswith("HW_DeviceList")]
                self.assertEqual(len(lists), 1 if name == "J3" else 0)

    def test_diag_open_describes_the_mdio_interface(self):
        r = self.run_prog("kvlib", "open", "DIAG", fakes="diag")
        self.assertEqual((r.out, r.code), ("Connected to device 'Device:C601-001:00.0'\n", 0))
        params = [c for c in r.calls() if c.startswith("HW_SetDeviceParameters")]
        self.assertEqual(params, [f"HW_SetDeviceParameters 0 {i} 0x{v:08X}" for i, v in DIAG_PARAMETERS])
        # The parameters follow the adapter's open and come before its close.
        calls = r.calls()
        self.assertLess(calls.index('HW_Device 0 = "Device:C601-001:00.0"'), calls.index(params[0]))
        self.assertLess(calls.index(params[-1]), calls.index("HW_CloseAdapter 0 = 1"))

    def test_named_diag_open_prints_nothing(self):
        r = self.run_prog("kvlib", "open", "Device:C601-001:00.0", fakes="diag")
        self.assertEqual((r.out, r.code), ("", 0))
        self.assertEqual(device_numbers(r), ['HW_DeviceNumber "Device:C601-001:00.0" = 0'])

    def test_diag_family_given_with_another_keyword_is_a_named_open(self):
        r = self.run_prog("kvlib", "open", "PCI", "DIAG", fakes="diag")
        self.assertEqual(r.code, 1)
        self.assertEqual(device_numbers(r), ['HW_DeviceNumber "PCI" = 4294967295'])


class BeagleboneFamily(BoardCase):
    """The BB family through brisklinkBB.so and the stand-in board bb1, whose devices are bb1:0 (an MDIO
    port) and bb1:11, bb1:12 (SMBus ports)."""

    def test_bus_selector_follows_the_name_the_plugin_reports(self):
        # (name, what the open prints, the port and PHY id of the register call's session, the board
        # procedure of a 32-bit read: on an SMBus port the second framing, which the open sets)
        cases = [
            ("BB", "Connected to device 'BB1:0'\n", (0, 0x00), "mdio_read_c22_kvext32"),
            ("bb1:11", "", (11, 0x79), "i2c_read_reg"),
            ("bb1:0", "", (0, 0x00), "mdio_read_c22_kvext32"),
            ("bb1:12", "", (12, 0x79), "i2c_read_reg"),
        ]
        for name, printed, session, procedure in cases:
            with self.subTest(name=name):
                r = self.run_board("kvlib", "rr", name, "0x10")
                self.assertEqual((r.out, r.code), (printed + "0x00000000\n", 0))
                self.assertEqual(r.opened(), [session])
                self.assertEqual([p for program, p, *_ in r.requests if program in ("mdio", "i2c")], [procedure])
                self.assertEqual(r.bus(), [("rd", 0x10, 0)])


class TcpFamily(ToolCase):
    def test_keyword_open_takes_the_first_server(self):
        self.kvsim("set", "tcp.servers=alpha=127.0.0.1,beta=127.0.0.2")
        r = self.run_prog("kvlib", "open", "TCP")
        self.assertEqual((r.out, r.code), ("Connected to device '0000-01:00.0'\n", 0))
        self.assertEqual(r.calls(), [
            "updateServerList = 1",
            'OpenTargetServer "127.0.0.1" = 1',
            "SetTargetServer 1",
            "HW_Initialize = 1",
            "HW_OpenAdapter 0 = 1",
            "HW_SetDefaultAdapter 0 = 1",
            'HW_Device 0 = "0000-01:00.0"',
            "HW_CloseAdapter 0 = 1",
            "HW_Close",
            "CloseTargetServer 1",
        ])

    def test_named_open_uses_the_server_and_device_of_the_name(self):
        self.kvsim("set", "tcp.servers=alpha=127.0.0.1,beta=127.0.0.2")
        r = self.run_prog("kvlib", "open", "TCP[127.0.0.2,0000-01:00.0]")
        self.assertEqual((r.out, r.code), ("", 0))
        calls = r.calls()
        self.assertIn('OpenTargetServer "127.0.0.2" = 1', calls)
        self.assertIn("SetTargetServer 2", calls)
        self.assertIn('HW_DeviceNumber "0000-01:00.0" = 0', calls)
        self.assertNotIn("updateServerList = 1", calls)
        self.assertEqual(calls[-1], "CloseTargetServer 2")

    def test_server_failures(self):
        cases = [
            ("tcp.servers=none", ["open", "TCP"], "Error: There are no active TCP servers\n", 62),
            ("fail.updateServerList=1", ["open", "TCP"], "Error: Failed to update server list\n", 62),
            ("tcp.refuse=127.0.0.1", ["open", "TCP"], "Error: Failed to open server 127.0.0.1\n", 62),
            ("tcp.refuse=127.0.0.1", ["open", "TCP[127.0.0.1,0000-01:00.0]"],
             "Error: Failed to open server 127.0.0.1\n", 62),
            (None, ["open", "TCPfoo"], "Error: Failed to parse TCP device name - 'TCPfoo'\n", 61),
            (None, ["open", "TCP[nocomma]"], "Error: Failed to parse TCP device name - 'TCP[nocomma]'\n", 61),
            (None, ["open", "TCP[" + "s" * 30 + ",dev]"],
             "Error: Failed to parse TCP device name - 'TCP[" + "s" * 30 + ",dev]'\n", 61),
        ]
        for knob, args, out, code in cases:
            with self.subTest(knob=knob, args=args):
                self.kvsim("init")
                if knob:
                    self.kvsim("set", knob)
                self.clear_trace()
                r = self.run_prog("kvlib", *args)
                self.assertEqual((r.out, r.code), (out, code))
                self.assertNotIn("CloseTargetServer", " ".join(r.calls()))   # no server was opened

    def test_failed_first_open_releases_its_server_on_close(self):
        cases = [
            # (knob, name): the server opened and selected, a later step failed
            ("fail.HW_Initialize=3:down", "TCP"),
            (None, "TCP[127.0.0.1,0000-09:00.0]"),   # no such device on the server
        ]
        for knob, name in cases:
            with self.subTest(name=name, knob=knob):
                self.kvsim("init")
                if knob:
                    self.kvsim("set", knob)
                self.clear_trace()
                r = self.run_prog("kvlib", "open", name)
                self.assertNotEqual(r.code, 0)
                calls = r.calls()
                self.assertIn("SetTargetServer 1", calls)
                self.assertEqual(calls[-2:], ["HW_Close", "CloseTargetServer 1"])
                self.assertEqual(calls.count("CloseTargetServer 1"), 1)

    def test_server_is_closed_once_when_the_last_handle_closes(self):
        for order in (("a", "b"), ("b", "a")):
            with self.subTest(order=order):
                self.clear_trace()
                r = self.run_prog("kvlib", "steps", "open", "a", "TCP", "-", "open", "b",
                                  "TCP[127.0.0.1,0000-01:00.0]", "-", "close", order[0], "close", order[1])
                self.assertEqual(r.out, "Connected to device '0000-01:00.0'\nopen a = 0\nopen b = 0\n"
                                 f"close {order[0]}\nclose {order[1]}\n")
                calls = r.calls()
                self.assertEqual(calls.count("CloseTargetServer 1"), 1)
                self.assertEqual([c for c in calls if c.startswith("CloseTargetServer")], ["CloseTargetServer 1"])
                self.assertEqual(calls[-2:], ["HW_Close", "CloseTargetServer 1"])


class Handles(ToolCase):
    def test_closing_a_handle_that_is_not_open_while_another_is(self):
        r = self.run_prog("kvlib", "steps", "open", "a", "PCI", "-", "close", "b", "isopen", "a", "isopen", "b",
                          "close", "a", "isopen", "a")
        self.assertEqual(r.out, "Connected to device '0000-01:00.0'\nopen a = 0\nclose b\nisopen a = 1\n"
                         "isopen b = 0\nclose a\nisopen a = 0\n")
        self.assertEqual(r.calls(), OPEN_CLOSE_PCI)

    def test_later_opens_use_the_loaded_plugin_and_do_not_initialise_again(self):
        r = self.run_prog("kvlib", "steps", "open", "a", "PCI", "-", "open", "b", "1:0.0", "-", "close", "a",
                          "close", "b")
        self.assertEqual(r.code, 0)
        calls = r.calls()
        self.assertEqual(calls.count("HW_Initialize = 1"), 1)
        self.assertEqual(calls.count("HW_CloseAdapter 0 = 1"), 2)
        self.assertEqual(calls.count("HW_Close"), 1)
        self.assertEqual(calls[-1], "HW_Close")

    def test_failed_open_is_not_open(self):
        r = self.run_prog("kvlib", "steps", "open", "a", "0:100", "-", "isopen", "a", "close", "a",
                          "open", "b", "PCI", "-", "close", "b")
        self.assertEqual(r.out, "Error: Failed to parse PCI device name '0:100': 'Invalid device number'\n"
                         "open a = 61\nisopen a = 0\nclose a\nConnected to device '0000-01:00.0'\nopen b = 0\n"
                         "close b\n")


class Programs(unittest.TestCase):
    def test_every_program_finds_plugins_beside_itself(self):
        programs = []
        for name in sorted(os.listdir(BIN)):
            path = os.path.join(BIN, name)
            if name.endswith(".so") or not os.access(path, os.X_OK) or os.path.isdir(path):
                continue
            programs.append(name)
            dynamic = subprocess.run(["readelf", "-d", path], capture_output=True, text=True).stdout
            runpath = [line for line in dynamic.splitlines() if "(RUNPATH)" in line or "(RPATH)" in line]
            self.assertTrue(runpath and "$ORIGIN" in runpath[0], f"{name}: {runpath}")
        self.assertIn("kvlib", programs)


if __name__ == "__main__":
    unittest.main()
