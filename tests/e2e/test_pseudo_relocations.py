"""The stub's own pass over the runtime pseudo-relocations
(windows/PseudoRelocations.c) stands in for the C runtime's only because the
stub has none. The same program with one such relocation (a DLL's data
reached without dllimport): with the C runtime's pass it runs and reads the
value; with the stub's it refuses to run, exit code 3, so a change that
brings one to the stub fails every test that starts it."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Env, Prefix  # noqa: E402


class PseudoRelocations(unittest.TestCase):
    def test_the_stubs_pass_refuses_a_relocation_the_runtimes_fixes(self):
        env = Env()
        crt, stub = env.double("pseudoreloc_crt.exe"), env.double("pseudoreloc_stub.exe")
        with Prefix(arch=32) as p:
            r = p.run(crt, timeout=60)
            self.assertEqual(r.rc, 0, r)
            self.assertIn("mb_cur_max 1", r.out)
            r = p.run(stub, timeout=60)
            self.assertEqual(r.rc, 3, r)
            self.assertNotIn("mb_cur_max", r.out)


if __name__ == "__main__":
    unittest.main()
