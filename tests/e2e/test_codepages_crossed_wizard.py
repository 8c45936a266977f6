"""The wizard of a package on a Windows of another ANSI code page: its
captions, messages, licence and product name are widened from the
package's page, not the system's. A Japanese (932) package shows Japanese
on a Western (1252) system, a Western package shows "Ærø" on a Baltic
(1257) one, and each installs. Every window's text is read back as the
window holds it (UTF-16, the driver's "wcaption"), and screenshots of each
page go to <build>/artefacts/wizard/crossed-*.png."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403
from codepage_cases import KAOSTRAS  # noqa: E402
from test_codepages_wizard import FONT_PACKAGE, JAPANESE, JAPANESE_MESSAGES, LICENCE  # noqa: E402
from test_wizard_support import WizardRun  # noqa: E402

UNINSTALL = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\uninstall\\"

DANISH = {
    "Caption": "Installation af ",
    "Welcome1": "Velkommen til $name",
    "Welcome2": "Dette program installerer $name på computeren.<br><br>Luk alle øvrige programmer, før du "
                "fortsætter.",
    "Folder2": "Klik på Gennemse for at vælge en anden mappe til $name.",
    "InstallLabel": "Vent venligst, mens $name installeres.",
    "Complete": "Installationen er færdig.<br><br>Æblegrød og Ærø Filter findes under Programmer.",
    "PrevButton": "< Tilbage",
    "NextButton": "Næste >",
    "CancelButton": "Annullér",
    "FolderButton": "&Gennemse...",
}
DANISH_MESSAGES = {
    "setup_License": "Licensaftale,Læs følgende vigtige oplysninger, før du fortsætter.",
    "setup_Destination": "Vælg mappe,Hvor skal $name installeres?",
    "setup_Installing": "Installerer,Vent, mens $name installeres på computeren.",
    "setup_CompleteReboot": "Færdig,$name er installeret på computeren.",
    "setup_AcceptBtn": "Jeg accepterer",
    "setup_SetupBtn": "Installér",
    "setup_CompleteBtn": "Afslut",
}
DANISH_LICENCE = "Licensaftale for Ærø Filter\r\n\r\nLæs vilkårene grundigt, før De installerer.\r\n"


# What a Western Windows has and Wine's prefix lacks: its dialog faces
# linked to an East Asian font (FontLink\SystemLink), so a Japanese text
# drawn in them shows its characters instead of empty boxes.
SYSTEM_LINK = "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink"
LINKED_FACES = ("MS Sans Serif", "Microsoft Sans Serif", "MS Shell Dlg", "MS Shell Dlg 2", "Tahoma", "Tahoma Bold")
# The Japanese faces a text box falls back to (Uniscribe), which the prefix
# has under no name of theirs.
SUBSTITUTES = "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes"
FALLBACK_FACES = ("MS UI Gothic", "MS Gothic", "MS PGothic", "Meiryo UI", "Yu Gothic UI")


def link_cjk_font(p):
    # Regular and bold: the captions in bold take the bold file.
    fonts = "\\0".join("%s,Noto Sans CJK JP" % os.path.basename(f)
                        for f in (FONT_PACKAGE, FONT_PACKAGE.replace("Regular", "Bold")))
    for face in LINKED_FACES:
        subprocess.run(["wine", "reg", "add", SYSTEM_LINK, "/v", face, "/t", "REG_MULTI_SZ", "/d", fonts, "/f"],
                       env=p.wine_env(), capture_output=True, timeout=120, check=True)
    for face in FALLBACK_FACES:
        p.reg_set(SUBSTITUTES, face, "Noto Sans CJK JP")


class CrossedWizard(unittest.TestCase):

    def walk(self, code_page, system_page, product, captions, messages, licence, shots, payload=None,
             prepare=None):
        env = Env()
        env.require(env.setup_exe, env.pack, os.path.join(env.doubles, "wizdriver.exe"))
        entries = standard_entries(env)
        if payload:
            entries.append(("$setupdir\\" + payload, ("%s\r\n" % payload).encode("utf-8"), ""))
        text = resource_text(name=product, setupdir="$pf\\" + product, school="2", initpwd=None,
                             captions=captions, messages=messages)
        expanded = {k: v.replace("$name", product).replace("<br>", "\r\n") for k, v in captions.items()}
        with tempfile.TemporaryDirectory() as tmp:
            pkg = build_package(tmp, entries, text, encoding="utf-8", licence=licence, env=env,
                                extra_args=["--code-page", str(code_page)])
            with WizardRun(self, pkg, prepare=prepare, code_page=None if system_page == 1252 else system_page) as w:
                d = w.d
                self.assertEqual(int(w.p.info()["acp"]), system_page)
                d("window 30000")
                self.assertEqual(d.wide("wwindow"), captions["Caption"] + product)
                for name in ("Welcome1", "NextButton", "CancelButton"):
                    self.assertEqual(d.wide("wcaption " + name), expanded[name], name)
                w.shot(shots + "-0-welcome")
                d("click NextButton")
                d("waitpage 1")
                self.assertEqual(d.wide("wcaption License"), licence)
                self.assertEqual(d.wide("wcaption PageLabel"), messages["setup_License"].partition(",")[0])
                self.assertEqual(d.wide("wcaption NextButton"), messages["setup_AcceptBtn"])
                w.shot(shots + "-1-licence")
                d("click NextButton")
                d("waitpage 2")
                title, _, question = messages["setup_Destination"].partition(",")
                self.assertEqual(d.wide("wcaption PageLabel"), title)
                self.assertEqual(d.wide("wcaption DescLabel"), question.replace("$name", product))
                self.assertEqual(d.wide("wcaption Folder2"), expanded["Folder2"])
                self.assertEqual(d.wide("wcaption NextButton"), messages["setup_SetupBtn"])
                self.assertEqual(d.wide("wcaption FolderButton"), captions["FolderButton"])
                # The folder is the system's text: the same read either way.
                folder = w.p.program_files + "\\" + product
                self.assertEqual(d("caption FolderEdit"), folder)
                self.assertEqual(d.wide("wcaption FolderEdit"), folder)
                w.shot(shots + "-2-folder")
                d("click NextButton")
                d("waitpage 5 120000")
                self.assertEqual(d("nobox"), "")
                self.assertEqual(d.wide("wcaption CancelButton"), messages["setup_CompleteBtn"])
                self.assertEqual(d.wide("wcaption Complete"), expanded["Complete"])
                w.shot(shots + "-5-complete")
                d("click CancelButton")
                w.exits_cleanly()
                self.assertEqual(w.p.reg(KAOSTRAS, product), folder)
                self.assertEqual(w.p.reg(UNINSTALL + product, "DisplayName"), product)
                if payload:
                    self.assertIn(payload, os.listdir(w.p.win_to_host(folder)))

    def test_a_japanese_package_on_a_western_system(self):
        if not os.path.exists(FONT_PACKAGE):
            raise HarnessError("no CJK font: %s (scripts/deps.sh installs fonts-noto-cjk)" % FONT_PACKAGE)
        # Its names are ASCII, which every page holds; its texts are Japanese.
        captions = dict(JAPANESE, FolderButton="参照(&R)...")
        messages = dict(JAPANESE_MESSAGES, setup_AcceptBtn="同意する(&A)",
                        setup_License="使用許諾契約,続行する前に以下の重要な情報をお読みください。",
                        setup_Installing="インストール中,$name をインストールしています。",
                        setup_CompleteReboot="セットアップの完了,$name のインストールが完了しました。")
        self.walk(932, 1252, "Filter", captions, messages, LICENCE, "crossed-932-on-1252", prepare=link_cjk_font)

    def test_a_western_package_on_a_baltic_system(self):
        self.walk(1252, 1257, "Ærø Filter", DANISH, DANISH_MESSAGES, DANISH_LICENCE, "crossed-1252-on-1257",
                  payload="Æblegrød.txt")


if __name__ == "__main__":
    unittest.main()
