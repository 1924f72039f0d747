"""The stand-in plug-ins and the test fakes export exactly what their family requires.

The library binds a plug-in's functions by name; a name too many is harmless to it but a name too few
fails the load, so each file is compared with its family's required set exactly. The defective fakes
must lack exactly the names their folder says, and only the "unresolved" fake may need a symbol that
no library provides.
"""
import os
import subprocess
import unittest

from kvtest import BIN, FAKES

PCI, J3, BB, TCP, DIAG = "PCI", "J3", "BB", "TCP", "DIAG"
ALL = (PCI, J3, BB, TCP, DIAG)
CONFIG = (PCI, DIAG)

# The plug-in interface in the library's binding order, with the families that require each name.
INTERFACE = [
    ("HW_Initialize", ALL),
    ("HW_NumberOfDevices", ALL),
    ("HW_DeviceList", ALL),
    ("HW_Device", ALL),
    ("HW_Open", ALL),
    ("HW_Close", ALL),
    ("HW_GetDefaultAdapter", ALL),
    ("HW_SetDefaultAdapter", ALL),
    ("HW_Fail", ALL),
    ("HW_Error", ALL),
    ("HW_DeviceNumber", ALL),
    ("HW_OpenAdapter", ALL),
    ("HW_CloseAdapter", ALL),
    ("HW_Write", ALL),
    ("HW_Read", ALL),
    ("KV_API_MDIO_Write", ALL),
    ("KV_API_MDIO_Read", ALL),
    ("KV_API_MDIO_BlockWrite", ALL),
    ("KV_API_MDIO_BlockRead", ALL),
    ("KV_API_MDIO_BlockOperationExecute", ALL),
    ("KV_API_MDIO_MaxBlockOperations", ALL),
    ("HW_SetDeviceParameters", ALL),
    ("HW_GetDeviceParameters", ALL),
    ("HW_Write32", ALL),
    ("HW_Write64", ALL),
    ("HW_Read32", ALL),
    ("HW_Read64", ALL),
    ("HW_ConfigSpaceRead", CONFIG),
    ("HW_ConfigSpaceWrite", CONFIG),
    ("HW_API_Write32", ALL),
    ("HW_API_Read32", ALL),
    ("updateServerList", (TCP,)),
    ("OpenTargetServer", (TCP,)),
    ("CloseTargetServer", (TCP,)),
    ("SetTargetServer", (TCP,)),
    ("HW_AllocateSharedMemory", (DIAG,)),
    ("HW_GetPhysicalAddress", (DIAG,)),
    ("HW_GetVirtualAddress", (DIAG,)),
    ("HW_FreeSharedMemory", (DIAG,)),
    ("HW_GetAccessibleInterrupts", (DIAG,)),
    ("HW_RequestInterrupt", (DIAG,)),
    ("HW_CancelRequests", (DIAG,)),
    ("HW_NonPythonRequestInterrupt", (DIAG,)),
]
BINDING_ORDER = [name for name, _ in INTERFACE]

FILE_NAMES = {PCI: "brisklinkOstrada.so", J3: "brisklinkFTDI.so", BB: "brisklinkBB.so", TCP: "brisklinkTCP.so",
              DIAG: "brisklinkPCI.so"}

# Every shared object we build: (folder under the fakes, or None for the program folder; file; the family
# whose functions it defines). A "missing-A-B" folder's plug-in lacks exactly A and B.
PLUGINS = [
    (None, "brisklinkOstrada.so", PCI),
    (None, "brisklinkTCP.so", TCP),
    ("j3", "brisklinkFTDI.so", J3),
    ("diag", "brisklinkPCI.so", DIAG),
    ("missing-HW_Initialize", "brisklinkOstrada.so", PCI),
    ("missing-HW_Open", "brisklinkOstrada.so", PCI),
    ("missing-KV_API_MDIO_Write", "brisklinkOstrada.so", PCI),
    ("missing-HW_API_Read32", "brisklinkOstrada.so", PCI),
    ("missing-HW_Write-HW_Read64", "brisklinkOstrada.so", PCI),
    ("missing-SetTargetServer", "brisklinkTCP.so", TCP),
    ("missing-HW_NonPythonRequestInterrupt", "brisklinkPCI.so", DIAG),
    ("j3-as-pci", "brisklinkOstrada.so", J3),
    ("unresolved", "brisklinkOstrada.so", PCI),
]
UNRESOLVED_FOLDER = "unresolved"
UNRESOLVED_SYMBOL = "kvStandinAbsentEverywhere"


def required(family):
    return [name for name, families in INTERFACE if family in families]


def hidden(folder):
    """The names a defective fake leaves out, read from its folder name."""
    if folder is None or not folder.startswith("missing-"):
        return []
    return folder[len("missing-"):].split("-")


def plugin_path(folder, file):
    return os.path.join(BIN if folder is None else os.path.join(FAKES, folder), file)


def label(folder, file):
    return os.path.join(folder or "bin", file)


def nm_dynamic(path, *options):
    """(type, name without version) of each dynamic symbol that nm lists with these options."""
    out = subprocess.run(["nm", "-D", *options, path], capture_output=True, text=True, check=True).stdout
    symbols = []
    for line in out.splitlines():
        fields = line.split()
        if len(fields) >= 2:
            symbols.append((fields[-2], fields[-1].split("@")[0]))
    return symbols


_defined_cache = {}


def defined_in(library):
    if library not in _defined_cache:
        _defined_cache[library] = {name for _, name in nm_dynamic(library, "--defined-only")}
    return _defined_cache[library]


def loaded_libraries(path):
    """The files the dynamic loader brings in with the plug-in (ldd only traces, it runs nothing)."""
    out = subprocess.run(["ldd", path], capture_output=True, text=True, check=True).stdout
    libraries = []
    for line in out.splitlines():
        target = line.split("=>", 1)[1] if "=>" in line else line
        fields = target.split()
        if fields and fields[0].startswith("/"):
            libraries.append(fields[0])
    return libraries


def unresolved(path):
    """The symbols the plug-in needs (not weakly) that none of the libraries it loads defines."""
    needed = {name for kind, name in nm_dynamic(path, "--undefined-only") if kind == "U"}
    for library in loaded_libraries(path):
        needed -= defined_in(library)
    return needed


class InterfaceTable(unittest.TestCase):
    def test_family_sets_have_their_sizes(self):
        self.assertEqual(len(INTERFACE), 43)
        self.assertEqual(len(set(BINDING_ORDER)), 43)
        sizes = {family: len(required(family)) for family in ALL}
        self.assertEqual(sizes, {PCI: 31, J3: 29, BB: 29, TCP: 33, DIAG: 39})


class Exports(unittest.TestCase):
    def test_every_plugin_exports_exactly_its_required_functions(self):
        for folder, file, family in PLUGINS:
            with self.subTest(plugin=label(folder, file)):
                symbols = nm_dynamic(plugin_path(folder, file), "--defined-only")
                expected = set(required(family)) - set(hidden(folder))
                self.assertEqual({name for kind, name in symbols if kind == "T"}, expected)
                # Nothing else either: no data, no weak copies of the model's or the library's inlines.
                self.assertEqual([(kind, name) for kind, name in symbols if kind != "T"], [])

    def test_defective_fakes_lack_exactly_the_names_of_their_folder(self):
        for folder, file, family in PLUGINS:
            missing = hidden(folder)
            if not missing:
                continue
            with self.subTest(plugin=label(folder, file)):
                self.assertTrue(set(missing) <= set(required(family)), missing)
                exported = {name for kind, name in nm_dynamic(plugin_path(folder, file), "--defined-only")}
                absent = [name for name in required(family) if name not in exported]
                self.assertEqual(absent, sorted(missing, key=BINDING_ORDER.index))
        # With two names missing, the one the loader reports is the first in binding order.
        self.assertEqual(hidden("missing-HW_Write-HW_Read64")[0], "HW_Write")
        self.assertLess(BINDING_ORDER.index("HW_Write"), BINDING_ORDER.index("HW_Read64"))

    def test_j3_plugin_under_the_pci_name_lacks_configuration_space_access(self):
        exported = {name for _, name in nm_dynamic(plugin_path("j3-as-pci", "brisklinkOstrada.so"), "--defined-only")}
        self.assertEqual([name for name in required(PCI) if name not in exported],
                         ["HW_ConfigSpaceRead", "HW_ConfigSpaceWrite"])

    def test_no_gnu_unique_symbols_that_would_keep_a_plugin_loaded(self):
        for folder, file, _ in PLUGINS:
            with self.subTest(plugin=label(folder, file)):
                out = subprocess.run(["readelf", "--dyn-syms", "-W", plugin_path(folder, file)],
                                     capture_output=True, text=True, check=True).stdout
                self.assertEqual([line for line in out.splitlines() if "UNIQUE" in line], [])


class Linking(unittest.TestCase):
    def test_only_the_unresolved_fake_needs_a_symbol_no_library_defines(self):
        for folder, file, _ in PLUGINS:
            with self.subTest(plugin=label(folder, file)):
                expected = {UNRESOLVED_SYMBOL} if folder == UNRESOLVED_FOLDER else set()
                self.assertEqual(unresolved(plugin_path(folder, file)), expected)

    def test_file_names_are_those_of_the_families_without_lib_prefix(self):
        for folder, file, family in PLUGINS:
            with self.subTest(plugin=label(folder, file)):
                self.assertTrue(os.path.isfile(plugin_path(folder, file)))
                if folder != "j3-as-pci":
                    self.assertEqual(file, FILE_NAMES[family])
        for top in (BIN, FAKES):
            for root, _, files in os.walk(top):
                for file in files:
                    if file.endswith(".so"):
                        self.assertFalse(file.startswith("lib"), os.path.join(root, file))

    def test_plugins_are_shared_objects_except_the_text_file(self):
        for folder, file, _ in PLUGINS + [("notso", "brisklinkOstrada.so", None)]:
            with self.subTest(plugin=label(folder, file)):
                with open(plugin_path(folder, file), "rb") as f:
                    magic = f.read(4)
                if folder == "notso":
                    self.assertNotEqual(magic, b"\x7fELF")
                else:
                    self.assertEqual(magic, b"\x7fELF")


if __name__ == "__main__":
    unittest.main()
