"""What `cmake --install` puts on a bench: the tools and the real plug-ins, nothing of the model."""
import os
import subprocess
import unittest

import kvtest

BUILD = os.environ.get("KV_BUILD_DIR", "")

# Programs and plug-ins that exist only for the model and the tests.
STAND_INS = {"kvsim", "revevo", "kvlib", "revevo_ioctl.so", "brisklinkOstrada.so", "brisklinkTCP.so"}
REAL_PLUGINS = ["brisklinkPCI.so", "brisklinkFTDI.so", "brisklinkBB.so"]


class Install(kvtest.ToolCase):
    def setUp(self):
        super().setUp()
        self.prefix = os.path.join(self.dir, "prefix")
        proc = subprocess.run(["cmake", "--install", BUILD, "--prefix", self.prefix],
                              capture_output=True, text=True, timeout=120)
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
        self.files = sorted(os.path.relpath(os.path.join(root, name), self.prefix)
                            for root, _, names in os.walk(self.prefix) for name in names)

    def test_only_tools_and_real_plugins(self):
        self.assertEqual([f for f in self.files if os.path.basename(f) in STAND_INS], [])
        tools = sorted(os.listdir(os.path.join(kvtest.SOURCE, "tools")))
        for f in self.files:
            folder, name = os.path.split(f)
            if folder == "bin":
                self.assertIn(name, tools, f)
            else:
                self.assertIn(folder, ["lib/kvc601"], f)
                self.assertIn(name, REAL_PLUGINS, f)
        self.assertIn("bin/tellmar2", self.files)
        for plugin in REAL_PLUGINS:
            self.assertIn("lib/kvc601/" + plugin, self.files)

    def test_installed_plugin_is_the_revevo_build(self):
        # The model build carries the model's notice; the product has no trace of it.
        with open(os.path.join(self.prefix, "lib/kvc601/brisklinkPCI.so"), "rb") as f:
            self.assertNotIn(b"software model", f.read())

    def test_tool_without_plugin_fails_to_load(self):
        env = self.env()
        proc = subprocess.run([os.path.join(self.prefix, "bin", "tellmar2")], capture_output=True, text=True,
                              env=env, timeout=60)
        self.assertEqual(proc.returncode, 60)
        banner, _, rest = proc.stdout.partition("\n\n")
        self.assertRegex(banner, r"^tellmar2 \S+$")
        self.assertTrue(rest.startswith("Error: Failed to load library 'brisklinkOstrada.so'\n"), proc.stdout)
        self.assertFalse(os.path.exists(self.trace_path), "no model was reached")


class StandInNotice(kvtest.ToolCase):
    def test_each_stand_in_says_it_is_the_model(self):
        for fakes, program, args, plugin in (
                (None, "tellmar2", ["-p"], "brisklinkOstrada.so"),
                (None, "tellmar2", ["-d", "TCP", "-p"], "brisklinkTCP.so")):
            r = self.run_prog(program, *args, fakes=fakes)
            self.assertEqual(r.code, 0, r.out)
            notice = "%s: this plug-in drives the KVC601 software model, not a hardware device\n" % plugin
            self.assertEqual(r.err.count(notice), 1, r.err)
            self.assertNotIn("software model", r.out)


if __name__ == "__main__":
    unittest.main()
