"""quorlin2 waiting out an agent that does not answer: 5 s for readiness, 20 s for a command. The runs
busy-poll the model for that long, so the trace is off; what is left on the flash is checked after."""
from quorlin2case import BOOTED, CONNECTED, QuorlinCase

NO_NCB = "Error: No valid NCB found in image"


class NeverReady(QuorlinCase):
    def test_never_ready(self):
        # The state word never shows ready, or it does while the command word left from before the boot
        # stays set.
        for knobs in (["agent.ready=never"], ["agent.ready=", "reg.0x12000=2", "agent.input.clear=never"]):
            with self.subTest(knobs=knobs):
                self.set(*knobs)
                out, took = self.quorlin2_untraced("--erase", self.agent, code=68)
                self.assertEqual(out, CONNECTED + BOOTED + "Error! Waiting for Shared Buffer readiness is timed "
                                 "out!\nWait shared buffer timeout\n")
                self.assertGreaterEqual(took, 4.9)


class HangingErase(QuorlinCase):
    def test_erase_never_finishes(self):
        self.set("agent.hang=0")
        out, took = self.quorlin2_untraced("--erase", self.agent, code=68)
        self.assertTrue(out.startswith(CONNECTED + BOOTED + "ERASE start\nError! Wait to finish command is timed out!\n"
                                       "ERASE finish\nError processing command 68\n\nOSB dump:\nstate:        0\n"), out)
        self.assertTrue(out.endswith("\nStatus: Failed\n"), out)
        self.assertGreaterEqual(took, 19.9)


class HangingUpdate(QuorlinCase):
    def test_update_hangs_half_way_and_a_rerun_mends_it(self):
        self.load_old()
        self.set("agent.hang=3")
        out, took = self.quorlin2_untraced("--update", self.agent, self.new, code=68)
        self.assertIn("UPDATE start\nRequest for fragment 0x00001000:0x00001800\n"
                      "Request for fragment 0x00001800:0x00002800\nRequest for fragment 0x00002800:0x00003800\n"
                      "UPDATE finish\nError processing command 68\n", out)
        self.assertTrue(out.endswith("\nStatus: Failed\n"), out)
        self.assertGreaterEqual(took, 19.9)
        self.assertChipFails(NO_NCB)
        self.set("agent.hang=")
        out, _ = self.quorlin2_untraced("--update", self.agent, self.new)
        self.assertTrue(out.endswith("\nStatus: Success\n"), out)
        self.assertChipPasses()
