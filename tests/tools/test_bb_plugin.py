"""brisklinkBB.so beside the programs: what it exports. Its behaviour against stand-in boards is tested
in tests/bb (it needs a network of its own)."""
import glob
import os
import subprocess
import unittest

from kvtest import BIN, BUILD, GOLDEN
from test_plugin_exports import BB, nm_dynamic, required, unresolved

PLUGIN = os.path.join(BIN, "brisklinkBB.so")

# Of the plug-in interface layer, the I2C and GPIO entries of the FTDI boards are not brisklinkBB's.
NOT_FROM_LAYER = {"HW_GpioSetAdapter", "HW_GpioGetAdapter", "_Z16i2c_WriteAdapterjjRSt6vectorIhSaIhEE",
                  "_Z15i2c_ReadAdapterjjjhj"}
# brisklinkBB's own entries beyond the layer's names.
OWN = {
    "HW_DeviceByIp", "HW_BroadcastEnable",
    "HW_BlockOperationExecuteAdapter_C22_KvExt32", "HW_BlockOperationExecute_C22_KvExt32",
    "KV_API_MDIO_BlockOperationExecute_C22_KvExt32_Abstarcted",
    "Board_Write32", "Board_Read32", "Board_Write64", "Board_Read64",
    "Board_Write32Adapter", "Board_Read32Adapter", "Board_Write64Adapter", "Board_Read64Adapter",
}
# The session functions take and return the plug-in's classes: C++ names.
SESSION = {
    "_Z32HW_GlobalInterface_setPhySessionN10Beaglebone14SessionWrapperE",
    "_Z32HW_GlobalInterface_getPhySessionRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEi",
    "_Z29HW_GlobalInterface_closePhyIDRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEii",
}


def rpc_names():
    """The client stubs and XDR data converters generated from the board's RPC definition."""
    folder = os.path.join(BUILD, "bb_sys", "Interface", "CMakeFiles")
    names = set()
    for path in glob.glob(os.path.join(folder, "kvbb_clnt.dir", "**", "board_clnt.c.o"), recursive=True) + \
            glob.glob(os.path.join(folder, "kvbb_xdr.dir", "**", "board_xdr.c.o"), recursive=True):
        out = subprocess.run(["nm", "--defined-only", path], capture_output=True, text=True, check=True).stdout
        names |= {fields[-1] for fields in map(str.split, out.splitlines()) if len(fields) >= 2 and fields[-2] == "T"}
    return names


class Exports(unittest.TestCase):
    def exported(self):
        return [(kind, name) for kind, name in nm_dynamic(PLUGIN, "--defined-only")
                if not name.startswith("__odr_asan")]

    def test_the_layer_its_own_entries_the_session_functions_and_the_rpc_programs(self):
        with open(os.path.join(GOLDEN, "plugin_layer_exports.txt"), encoding="utf-8") as f:
            layer = set(f.read().split())
        rpc = rpc_names()
        # Every procedure of the eight programs has its stub; every record its converter.
        self.assertTrue({"mdio_read_1", "i2c_read_1", "open_connection_1", "xdr_MDIO_Read_Param"} <= rpc, rpc)
        names = {name for _, name in self.exported()}
        self.assertEqual(names, (layer - NOT_FROM_LAYER) | OWN | SESSION | rpc)
        self.assertEqual(set(required(BB)) - names, set())
        # Data only from the layer (the interface object, the trace log's stream, the tables).
        self.assertLessEqual({name for kind, name in self.exported() if kind != "T"}, layer)
        self.assertIn("HW_Interface_Object", names)

    def test_nothing_unresolved_and_nothing_unique(self):
        self.assertEqual(unresolved(PLUGIN), set())
        self.assertEqual([kind for kind, _ in self.exported() if kind == "u"], [])


if __name__ == "__main__":
    unittest.main()
