"""The test harness itself: a golden refresh never passes silently under CI."""
import os
import unittest
from unittest import mock

import kvtest


class GoldenRefresh(unittest.TestCase):
    def test_refresh_is_refused_under_ci(self):
        name = "tellmar2_usage.txt"
        path = os.path.join(kvtest.GOLDEN, name)
        with open(path, encoding="utf-8") as f:
            before = f.read()
        case = kvtest.ToolCase()
        with mock.patch.dict(os.environ, {"KV_UPDATE_GOLDEN": "1", "CI": "true"}):
            with self.assertRaises(AssertionError) as caught:
                case.assertGolden("not the usage text\n", name)
        self.assertIn("refused when CI is set", str(caught.exception))
        with open(path, encoding="utf-8") as f:
            self.assertEqual(f.read(), before)


if __name__ == "__main__":
    unittest.main()
