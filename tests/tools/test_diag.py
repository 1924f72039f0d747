"""brisklinkPCI, the DIAG family's plug-in: its exports, and programs run through it over the stand-in
revevo driver (`revevo run` binds a tree of plain files over /sys/class and /dev/revevo* in a private
mount namespace and preloads the ioctl stand-in). The model build (fakes/diag-model) reaches the
controller model with its BAR accesses, so the tools print the model's chip through the real plug-in.

`revevo run` needs root; when it cannot make its namespace it exits with 2 and says why, and these
tests then fail: they never pass without having run.
"""
import os
import subprocess
import sys
import unittest

from kvtest import BIN, FAKES, GOLDEN, ToolCase
from test_plugin_exports import DIAG, nm_dynamic, required, unresolved

PRODUCT = os.path.join(BIN, "brisklinkPCI.so")
MODEL_BUILD = os.path.join(FAKES, "diag-model", "brisklinkPCI.so")
REVEVO = os.path.join(BIN, "revevo")


def exported(path):
    """(kind, name) of the plug-in's own dynamic symbols (ASan's ODR indicators are the sanitizer's)."""
    return [(kind, name) for kind, name in nm_dynamic(path, "--defined-only") if not name.startswith("__odr_asan")]


class Exports(unittest.TestCase):
    def test_exports_are_the_golden_list(self):
        with open(os.path.join(GOLDEN, "brisklinkPCI_exports.txt"), encoding="utf-8") as f:
            golden = f.read().split()
        self.assertEqual(sorted(name for _, name in exported(PRODUCT)), golden)

    def test_every_required_name_and_none_of_the_missing_paths(self):
        names = {name for _, name in exported(PRODUCT)}
        self.assertEqual(set(required(DIAG)) - names, set())
        for part in ("C22", "PreIncrement", "CurrentAddress", "Gpio", "i2c", "Interface_Object"):
            self.assertEqual([n for n in names if part.lower() in n.lower()], [], part)
        for name in ("adapter_list", "HW_ErrorFlag", "HW_ErrorMessage", "readSysfsValue", "map_bars",
                     "WritePciExConfig32", "allocateSharedMemory", "MdioReadData", "checkAdapterNumber",
                     "HW_BlockOperationExecuteAdapterEx", "HW_log", "Default_PHY_ID"):
            self.assertIn(name, names)

    def test_functions_and_data_only_and_nothing_unique(self):
        for path in (PRODUCT, MODEL_BUILD):
            with self.subTest(plugin=path):
                self.assertEqual({kind for kind, _ in exported(path)}, {"T", "B", "D"})
                out = subprocess.run(["readelf", "--dyn-syms", "-W", path], capture_output=True, text=True,
                                     check=True).stdout
                self.assertEqual([line for line in out.splitlines() if "UNIQUE" in line], [])
                self.assertEqual(unresolved(path), set())

    def test_model_build_exports_the_same(self):
        self.assertEqual(sorted(exported(MODEL_BUILD)), sorted(exported(PRODUCT)))


class RevevoCase(ToolCase):
    """A tree of the stand-in driver in the case's folder, and programs run over it."""

    def make_tree(self, count=1):
        self.tree = os.path.join(self.dir, "tree")
        r = subprocess.run([REVEVO, "tree", self.tree, str(count)], capture_output=True, text=True)
        self.assertEqual((r.returncode, r.stderr), (0, ""))

    def pci_folder(self, n):
        return os.path.join(self.tree, "sys", "devices", "pci0000:00", f"0000:{n + 1:02x}:00.0")

    def run_in_tree(self, program, *args, fakes=None, env=None):
        path = program if os.path.isabs(program) else os.path.join(BIN, program)
        proc = subprocess.run([REVEVO, "run", self.tree, path, *args], capture_output=True, text=True,
                              env=self.env(fakes, env), timeout=120, errors="replace")
        self.assertNotIn("revevo: cannot make a private mount namespace", proc.stderr,
                         "the DIAG tests run as root (make check on CI)")
        self.assertRanWhole(proc.stderr, f"{program} {args}")
        return proc

    def result_trace(self):
        """The model's trace lines written so far."""
        if not os.path.exists(self.trace_path):
            return []
        with open(self.trace_path, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()

    def od(self, path, offset, count):
        return subprocess.run(["od", "-A", "n", "-t", "x1", "-v", "-j", str(offset), "-N", str(count), path],
                              capture_output=True, text=True, check=True).stdout.split()


class Runner(RevevoCase):
    def test_tree_in_a_relative_folder_has_working_device_links(self):
        r = subprocess.run([REVEVO, "tree", "tree", "2"], capture_output=True, text=True, cwd=self.dir)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.tree = os.path.join(self.dir, "tree")
        for n in range(2):
            link = os.path.join(self.tree, "sys", "class", "revevo", f"revevo{n}", "device")
            self.assertTrue(os.path.isabs(os.readlink(link)))
            self.assertEqual(os.path.realpath(link), self.pci_folder(n))
        r = self.run_in_tree("kvlib", "list", "DIAG")
        self.assertEqual((r.returncode, r.stdout),
                         (0, "Available devices for DIAG family:\n    Device:C601-001:00.0\n    Device:C601-002:00.0\n"))

    def test_without_root_the_runner_says_why_and_fails(self):
        self.make_tree()
        os.chmod(self.dir, 0o755)
        r = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", REVEVO, "run",
                            self.tree, "/bin/true"], capture_output=True, text=True)
        self.assertEqual(r.returncode, 2)
        self.assertIn("revevo: cannot make a private mount namespace (the DIAG tests need root)", r.stderr)

    def test_tree_is_seen_at_the_real_paths_only_inside(self):
        self.make_tree(2)
        r = self.run_in_tree("/bin/sh", "-c", "ls /sys/class/revevo; ls /dev | grep revevo; "
                             "cat /sys/class/revevo/revevo1/device/vendor /sys/class/revevo/revevo1/bars/membar0/len")
        self.assertEqual((r.returncode, r.stdout), (0, "revevo0\nrevevo1\nrevevo0\nrevevo1\n0x1d6a\n0x80000\n"))
        self.assertFalse(os.path.exists("/dev/revevo0"))

    def test_ioctl_stand_in_in_a_program(self):
        self.make_tree()
        script = """
import fcntl, os, struct
fd = os.open("/dev/revevo0", os.O_RDWR)
request = bytearray(struct.pack("<II", 5000, 0))
fcntl.ioctl(fd, 0x80085101, request)
region = struct.unpack("<II", request)[1]
folder = "/sys/class/revevo/revevo0/mem/%d" % region
print(region, open(folder + "/paddr").read().strip(), open(folder + "/real_size").read().strip(),
      os.path.getsize(folder + "/mmap"))
interrupt = bytearray(struct.pack("<IIQIIQQQ", 2, 1, 300, 0, 0, 0, 0, 0))
fcntl.ioctl(fd, 0xC0085103, interrupt)
print(struct.unpack("<IIQIIQQQ", interrupt)[3:4] + struct.unpack("<IIQIIQQQ", interrupt)[5:])
fcntl.ioctl(fd, 0x40085102, region)
print(os.path.exists(folder))
open(os.environ["REVEVO_TREE"] + "/ioctl/fail", "w").write("cancel EIO\\n")
try:
    fcntl.ioctl(fd, 0xC0085104, 0)
except OSError as e:
    print(e.errno == 5)
"""
        r = self.run_in_tree(sys.executable, "-c", script)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertEqual(r.stdout, "1 0x100000000 8192 8192\n(1, 2, 1, 300)\nFalse\nTrue\n")
        with open(os.path.join(self.tree, "ioctl", "log"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "alloc revevo0 size=5000 = 1\n"
                                       "request revevo0 vector=2 first=1 timeout=300 = 1\n"
                                       "free revevo0 id=1 = 0\ncancel revevo0 = EIO\n")


class Product(RevevoCase):
    """The product plug-in beside the tools: its BAR accesses land in the tree's resource files."""

    def test_lists_the_devices_of_the_tree(self):
        self.make_tree(2)
        r = self.run_in_tree("kvlib", "list", "DIAG")
        self.assertEqual((r.returncode, r.stdout),
                         (0, "Available devices for DIAG family:\n    Device:C601-001:00.0\n    Device:C601-002:00.0\n"))

    def test_register_write_lands_in_the_bar_file_of_its_device(self):
        self.make_tree(2)
        r = self.run_in_tree("kvlib", "wr", "Device:C601-002:00.0", "0x104", "0xA1B2C3D4")
        self.assertEqual((r.returncode, r.stdout), (0, ""))
        self.assertEqual(self.od(os.path.join(self.pci_folder(1), "resource0"), 0x100, 12),
                         ["00", "00", "00", "00", "d4", "c3", "b2", "a1", "00", "00", "00", "00"])
        self.assertEqual(self.od(os.path.join(self.pci_folder(0), "resource0"), 0x104, 4), ["00"] * 4)
        r = self.run_in_tree("kvlib", "rr", "Device:C601-002:00.0", "0x104")
        self.assertEqual((r.returncode, r.stdout), (0, "0xA1B2C3D4\n"))

    def test_failures_reach_the_library_with_their_texts(self):
        self.make_tree(1)
        cases = [
            (["open", "Device:C601-009:00.0"], "Error: Failed to open device 'Device:C601-009:00.0'\n"
             "Attempting to reference a non-existant device name in HW_DeviceNumber()\n", 1),
        ]
        for args, out, code in cases:
            with self.subTest(args=args):
                r = self.run_in_tree("kvlib", *args)
                self.assertEqual((r.stdout, r.returncode), (out, code))
        for entry in os.listdir(os.path.join(self.tree, "sys", "class", "revevo")):
            os.rename(os.path.join(self.tree, "sys", "class", "revevo", entry),
                      os.path.join(self.tree, "sys", "class", "revevo", "other" + entry))
        r = self.run_in_tree("kvlib", "open", "DIAG")
        self.assertEqual((r.stdout, r.returncode),
                         ("Error: Failed to initialize HW Interface\nCannot find devices in HW_Initialize()\n", 1))


class ModelBuild(RevevoCase):
    """The model build: tools print the model's chip through the real DIAG plug-in."""

    # Every report of tellmar2: the chip summary, the PHY summary and each counter report.
    REPORTS = [[], ["-p"], ["--msm"], ["--phy"], ["--dma"], ["--tpo"], ["--rpf_cnt"], ["--rpf_res"], ["--mac"],
               ["--fw_drv"], ["--fw_cfg"], ["--snps"], ["--minisif"], ["--ncsi"]]

    def test_every_tellmar2_report_is_the_one_of_the_pci_family(self):
        # One model behind both: registers, PHY and configuration space (the PCI lines) alike.
        self.make_tree(1)
        for options in self.REPORTS:
            with self.subTest(options=options):
                self.kvsim("init")
                expected = self.run_prog("tellmar2", "-d", "PCI", *options)
                self.assertEqual(expected.code, 0, expected.out)
                self.kvsim("init")
                self.clear_trace()
                r = self.run_in_tree("tellmar2", "-d", "DIAG", *options, fakes="diag-model")
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertEqual(r.stdout, expected.out.replace("Connected to device '0000-01:00.0'",
                                                                 "Connected to device 'Device:C601-001:00.0'"))
                trace = self.result_trace()
                if not options:
                    # The PHY through the MAC's MDIO master, the PCI lines from configuration space.
                    self.assertTrue("ev sem 0 taken" in trace)
                    self.assertTrue(any(line.startswith("ev mdio read ") for line in trace))
                    self.assertTrue(any(line.startswith("cfg.rd ") for line in trace))
                self.assertEqual([line for line in trace if line.startswith("VIOLATION")], [])

    def test_phy_registers_through_the_plugin(self):
        self.make_tree(1)
        r = self.run_in_tree("kvlib", "DIAG", "pwr", "7", "0x10", "0x1DE1", fakes="diag-model")
        self.assertEqual(r.returncode, 0, r.stdout)
        r = self.run_in_tree("kvlib", "DIAG", "prr", "7", "0x10", fakes="diag-model")
        self.assertEqual((r.returncode, r.stdout), (0, "Connected to device 'Device:C601-001:00.0'\n0x1DE1\n"))
        self.assertEqual(self.kvsim("get", "mmd07.0x10").out, "0x00001DE1\n")
        trace = self.result_trace()
        self.assertIn("ev mdio write 07.0010 @0 = 1DE1", trace)
        self.assertIn("ev mdio read 07.0010 @0 = 1DE1", trace)
        self.assertEqual([line for line in trace if line.startswith("VIOLATION")], [])


if __name__ == "__main__":
    unittest.main()
