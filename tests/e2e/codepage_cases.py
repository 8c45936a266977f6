"""What the code page tests share: per double-byte ANSI code page, a
product name, a default folder, an installation folder, a payload name and
a shortcut name in that page, built into a package from a UTF-8 project
(--code-page N), and the checks that an installation went where it was told.

The folders hold characters whose second byte is 0x5C (the backslash) or
0x7C (the bar) at the end, in the middle and before a separator; Korean
(949) has no such characters, so its folders use characters whose second
byte is a letter ('A' and 'a'), which no rule may fold or match alone."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403

KAOSTRAS = "HKLM\\SOFTWARE\\kaostras"
RUNONCE = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce"
CONTINUATION_EXE = TEMP_DIR + "\\dariza.exe"

# 932: 表 95 5C, ポ 83 7C, ソ 83 5C. 936: 乗 81 5C, 億 83 7C.
# 949: 갂 81 41, 갵 81 61. 950: 功 A5 5C, 許 B3 5C, 四 A5 7C.
PAGES = {
    932: dict(product="ソフト監視ポ", default="ソフト表", folder="C:\\表\\サポート\\ソ",
              payload="表示ポ.txt", link="設定ソ"),
    936: dict(product="億乗卫士", default="乗億", folder="C:\\乗\\億乗\\億乗",
              payload="乗客億.txt", link="億乗"),
    949: dict(product="갵갂지킴이", default="갂갵", folder="C:\\갂\\갵갂\\갵",
              payload="갵자료갂.txt", link="갂갵"),
    950: dict(product="功能許四", default="四許", folder="C:\\功能\\四許\\許",
              payload="許可功.txt", link="功四"),
}


def second_bytes(code_page, text):
    """The second bytes of the double-byte characters of `text`."""
    data, out, i = text.encode("cp%d" % code_page), [], 0
    while i < len(data):
        if data[i] >= 0x81 and i + 1 < len(data):
            out.append(data[i + 1])
            i += 2
        else:
            i += 1
    return out


def cjk_package(tmp, code_page, env=None, extra_args=(), licence=None, **text):
    """The standard package plus the page's payload file, its texts in UTF-8,
    built for `code_page`."""
    env = env or Env()
    c = PAGES[code_page]
    entries = standard_entries(env) + [("$setupdir\\" + c["payload"], ("%s\r\n" % c["payload"]).encode("utf-8"), "")]
    shortcut = ["$group\\%s=$setupdir\\%s" % (c["link"], c["payload"])]
    rt = resource_text(name=c["product"], setupdir="$pf\\" + c["default"], shortcut=shortcut, **text)
    return build_package(tmp, entries, rt, encoding="utf-8", licence=licence,
                         extra_args=["--code-page", str(code_page)] + list(extra_args), env=env)


def step_log(p):
    data = p.read(TEMP_DIR + "\\setup.log")
    return data.decode(p.encoding, "replace") if data else ""


def assert_installed(test, p, code_page, folder):
    """Every payload file in `folder`, the registry records naming exactly
    it, the shortcut resolving to the payload file there."""
    c = PAGES[code_page]
    for target, _, _ in standard_entries(p.env) + [("$setupdir\\" + c["payload"], b"", "")]:
        if target.lower().startswith("$setupdir\\"):
            test.assertTrue(p.exists(folder + target[len("$setupdir"):]), target)
    test.assertEqual(p.read(folder + "\\" + c["payload"]), ("%s\r\n" % c["payload"]).encode("utf-8"))
    test.assertEqual(p.reg(KAOSTRAS, c["product"]), folder)
    group = p.common_programs + "\\" + c["product"]
    link = p.link(group + "\\" + c["link"] + ".lnk")
    test.assertIsNotNone(link, "no shortcut in " + group)
    test.assertEqual(link["path"].lower(), (folder + "\\" + c["payload"]).lower())
