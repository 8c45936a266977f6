"""The wizard's other roads: a registered product that refuses the
installation before the window is ever shown, a payload that fails to
decode inside the installation (the error is shown and the user may leave),
and a package without licence text or password page."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403
from test_wizard_support import (CAPTION, KAOSTRAS, NAME, OLD_VERSION_GUID, WizardRun, damage_payload,  # noqa: E402
                                 package, walk_to_destination)

EARLIER = "Earlier Guard"


class RegisteredProduct(unittest.TestCase):
    """With the one identifier that checks for them, a registered product (a
    REG_SZ value whose text holds a backslash) whose subkey is missing or
    holds "puid" (of any type) stops the wizard; one whose subkey lacks
    "puid" does not."""

    def run_with(self, subkey_values, messages=None, product=("C:\\Earlier", "sz")):
        """`subkey_values` maps a name to its text, or to (data, kind)."""
        def prepare(p):
            p.reg_set(KAOSTRAS, EARLIER, product[0], kind=product[1])
            p.reg_set(KAOSTRAS, "Not a folder", "nothing")  # no backslash: not a product
            if subkey_values is not None:
                for name, data in subkey_values.items():
                    data, kind = data if isinstance(data, tuple) else (data, "sz")
                    p.reg_set(KAOSTRAS + "\\" + EARLIER, name, data, kind=kind)

        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        return WizardRun(self, package(tmp.name, guid=OLD_VERSION_GUID, messages=messages), prepare)

    def assert_stopped(self, w, text, shot):
        d = w.d
        self.assertEqual(d("box 30000"), CAPTION + "\t" + text)
        # The window exists for the box to belong to, but was never shown.
        self.assertEqual(d("exists"), "1")
        self.assertEqual(d("visible @form"), "0")
        w.shot(shot)
        d("press ok")
        r = w.wait_exit()
        self.assertFalse(r.crashed, r)
        self.assertEqual(r.rc, 0, r)
        w.p.settle()
        self.assertEqual(w.p.recorded(), [])
        self.assertIsNone(w.p.reg(KAOSTRAS, NAME))
        self.assertFalse(w.p.exists(w.p.program_files + "\\Filter"))

    def test_missing_subkey_stops_with_the_text_of_the_package(self):
        with self.run_with(None) as w:
            self.assert_stopped(w, "An earlier product is installed: %s.\r\nRemove it before installing $name." % EARLIER,
                                "refused-old-version")

    def test_puid_stops_with_the_built_in_text_when_the_package_has_none(self):
        with self.run_with({"puid": "{1}"}, messages={"setup_OldVersionFound": None}) as w:
            self.assert_stopped(w, "An earlier product is installed: %s. Remove it before installing." % EARLIER,
                                "refused-old-version-built-in-text")

    def test_puid_of_any_type_stops(self):
        with self.run_with({"puid": ("7", "dword")}) as w:
            self.assert_stopped(w, "An earlier product is installed: %s.\r\nRemove it before installing $name." % EARLIER,
                                "refused-old-version-dword-puid")

    def test_subkey_without_puid_lets_the_wizard_run(self):
        with self.run_with({"other": "x"}) as w:
            self.assertEqual(w.d("window 30000"), CAPTION)
            self.assertEqual(w.d("nobox"), "")

    def test_value_whose_backslash_follows_a_zero_is_not_a_product(self):
        # The value's text ends at its first zero: "Earlier", no backslash.
        with self.run_with(None, product=("Earlier\\0C:\\Earlier", "sz_bytes")) as w:
            self.assertEqual(w.d("window 30000"), CAPTION)
            self.assertEqual(w.d("nobox"), "")


class FailingPayload(unittest.TestCase):

    def test_error_is_shown_and_the_user_may_leave_without_question(self):
        with tempfile.TemporaryDirectory() as tmp:
            with WizardRun(self, damage_payload(package(tmp))) as w:
                d = w.d
                walk_to_destination(w)
                d("click NextButton")
                caption, text = d("box 120000").split("\t")
                self.assertEqual(caption, CAPTION)
                self.assertNotEqual(text, "")
                w.shot("3-installing-error")
                d("press ok")
                d("sync")
                self.assertEqual(d("page"), "3")
                self.assertEqual(d("caption PageLabel"), "Installing")
                self.assertEqual(d("enabled NextButton"), "0")
                self.assertEqual(d("enabled CancelButton"), "1")
                w.shot("3-installing")
                self.assertEqual(d("click CancelButton"), "done")
                d("gone 30000")
                r = w.wait_exit()
                self.assertFalse(r.crashed, r)
                self.assertEqual(r.rc, 0, r)
                self.assertIsNone(w.p.reg(KAOSTRAS, NAME))


class WithoutLicenceAndPassword(unittest.TestCase):

    def test_pages_one_and_four_are_passed(self):
        with tempfile.TemporaryDirectory() as tmp:
            with WizardRun(self, package(tmp, licence=None, initpwd=None)) as w:
                d = w.d
                d("window 30000")
                d("click NextButton")
                d("waitpage 2")
                self.assertEqual(d("enabled PrevButton"), "1")
                d("click PrevButton")
                d("waitpage 0")
                self.assertEqual(d("enabled PrevButton"), "0")
                self.assertEqual(d("visible HeadPanel"), "0")
                d("click NextButton")
                d("waitpage 2")
                d("click NextButton")
                d("waitpage 5 120000")
                self.assertEqual(d("visible RebootCheck"), "0")
                # The password page never ran: the login library was not loaded.
                self.assertEqual(w.p.recorded("ostlogin.dll"), [])
                d("click CancelButton")
                d("gone 120000")
                self.assertEqual(w.wait_exit().rc, 0)


if __name__ == "__main__":
    unittest.main()
