"""The wizard with packages built from UTF-8 for the double-byte code pages,
under Wine in the Japanese (932) and Traditional Chinese (950) locales, on
Xvfb with a CJK font: the captions are the page's characters (screenshots
of every page in Japanese go to <build>/artefacts/wizard/), the folder field
shows the default folder, and a folder typed character by character whose
characters end in 0x5C and 0x7C (the Traditional Chinese one is
"C:\\功能\\許", whose last character ends in 0x5C) is where every file
lands, with the registry records and the shortcut naming exactly it."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403
from codepage_cases import PAGES, assert_installed, cjk_package  # noqa: E402
from test_wizard_support import WizardRun  # noqa: E402

# Japanese captions, long enough for the fixed labels to wrap; CJK text has
# no blanks, so the lines break between characters.
JAPANESE = {
    "Caption": "インストール ",
    "Welcome1": "$name セットアップへようこそ",
    "Welcome2": "このプログラムはコンピューターに$name($ver)をインストールします。<br><br>続行する前に他のアプリケーションをすべて"
                "終了することをお勧めします。表示されるポップアップの指示に従ってください。<br><br>続行するには「次へ」を、"
                "セットアップを終了するには「キャンセル」をクリックしてください。",
    "Folder2": "$name を別のフォルダーにインストールするには、「参照」ボタンをクリックしてソフトの保存先を選んでください。",
    "InstallLabel": "$name をインストールしています。しばらくお待ちください。",
    "Complete": "インストールが完了しました。<br><br>このプログラムはショートカットのアイコンから呼び出せます。",
    "PrevButton": "< 戻る(&B)",
    "NextButton": "次へ(&N) >",
    "CancelButton": "キャンセル",
}
JAPANESE_MESSAGES = {
    "setup_Destination": "インストール先の選択,$name をどこにインストールしますか?",
    "setup_SetupBtn": "インストール(&I)",
    "setup_CompleteBtn": "完了(&F)",
}
LICENCE = "使用許諾契約書\r\n\r\n本ソフトウェアを使用する前に、この契約書をよくお読みください。\r\n"
FONT_PACKAGE = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"


class WizardInDoubleBytePages(unittest.TestCase):

    def walk(self, code_page, typed, shots=None, licence=None, **text):
        env = Env()
        env.require(env.setup_exe, env.pack, os.path.join(env.doubles, "wizdriver.exe"))
        c = PAGES[code_page]
        with tempfile.TemporaryDirectory() as tmp:
            pkg = cjk_package(tmp, code_page, env, licence=licence, initpwd=None, **text)
            with WizardRun(self, pkg, code_page=code_page) as w:
                d = w.d
                self.assertEqual(int(w.p.info()["acp"]), code_page)
                caption = d("window 30000")
                self.assertTrue(caption.endswith(c["product"]), caption)
                if shots:
                    w.shot(shots + "-0-welcome")
                for page in ("1", "2") if licence else ("2",):
                    d("click NextButton")
                    d("waitpage " + page)
                    if shots:
                        w.shot("%s-%s" % (shots, page))
                self.assertEqual(d("caption FolderEdit"), w.p.program_files + "\\" + c["default"])
                d("clear FolderEdit")
                d("type FolderEdit " + typed)
                self.assertEqual(d("caption FolderEdit"), typed, "the edit holds whole characters")
                if shots:
                    w.shot(shots + "-2-typed")
                d("click NextButton")
                d("waitpage 5 120000")
                self.assertEqual(d("nobox"), "")
                if shots:
                    w.shot(shots + "-5-complete")
                d("click CancelButton")
                d("gone 120000")
                r = w.wait_exit()
                self.assertEqual(r.rc, 0, r)
                w.p.settle()
                folder = typed[:-1] if typed.endswith("\\") else typed
                assert_installed(self, w.p, code_page, folder)

    def test_japanese_captions_and_folder(self):
        if not os.path.exists(FONT_PACKAGE):
            raise HarnessError("no CJK font: %s (scripts/deps.sh installs fonts-noto-cjk)" % FONT_PACKAGE)
        # The trailing backslash is dropped; the 0x5C of ソ before it stays.
        self.walk(932, PAGES[932]["folder"] + "\\", shots="cjk-932", licence=LICENCE, captions=JAPANESE,
                  messages=JAPANESE_MESSAGES)

    def test_traditional_chinese_folder_ending_in_0x5c(self):
        self.walk(950, "C:\\功能\\許")


if __name__ == "__main__":
    unittest.main()
