#!/usr/bin/env python3
"""Every function that setup.exe and OstraRes.dll import statically must be
one that Windows XP SP2 has: the loader refuses a program with an import it
cannot resolve before any of its code runs, in every mode. What XP has is
read from the toolchain's own headers at the XP level (_WIN32_WINNT and
WINVER 0x0501), which declare no later function: each imported name is
referred to in a small C file compiled against them, and a name they do not
declare is a failure that names the image, the DLL and the function.

usage: check_xp_imports.py OBJDUMP CC IMAGE...
"""
import re
import subprocess
import sys
import tempfile

# The headers of the Windows API the images use, at the XP level.
HEADERS = """#define _WIN32_WINNT 0x0501
#define WINVER 0x0501
#include <windows.h>
#include <aclapi.h>
#include <commctrl.h>
#include <ntsecapi.h>
#include <objbase.h>
#include <sddl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <errno.h>
#include <math.h>
#include <process.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
"""

# The C runtime's own start-up and exit entries, which every program the
# toolchain links imports from msvcrt.dll (XP's msvcrt.dll has each) and no
# public header declares.
CRT_STARTUP = {"__getmainargs", "__initenv", "__p__acmdln", "__p__commode", "__p__fmode", "__set_app_type",
               "__setusermatherr", "_amsg_exit", "_initterm", "_iob", "_cexit", "_onexit"}


def imports(objdump, image):
    """{dll: [function, ...]} from the image's import tables."""
    text = subprocess.run([objdump, "-p", image], check=True, capture_output=True, text=True).stdout
    out, dll = {}, None
    for line in text.splitlines():
        m = re.match(r"^\tDLL Name: (\S+)$", line)
        if m:
            dll = m.group(1).lower()
            out.setdefault(dll, [])
            continue
        m = re.match(r"^\t[0-9a-f]+\t\s*\d+\s+(\S+)", line)
        if dll and m:
            out[dll].append(m.group(1))
        elif not line.startswith("\t"):
            dll = None
    return out


def undeclared(cc, names):
    """The names among `names` that the XP-level headers do not declare."""
    src = HEADERS + "".join("void *ref_%d(void) { return (void *)&%s; }\n" % (i, n) for i, n in enumerate(names))
    with tempfile.NamedTemporaryFile("w", suffix=".c") as f:
        f.write(src)
        f.flush()
        r = subprocess.run([cc, "-fsyntax-only", "-fmax-errors=0", "-Wno-deprecated-declarations", f.name],
                           capture_output=True, text=True)
    missing = set(re.findall(r"'(\w+)' undeclared|\u2018(\w+)\u2019 undeclared", r.stderr))
    missing = {a or b for a, b in missing}
    if r.returncode != 0 and not missing:
        sys.exit("the XP-level headers do not compile:\n" + r.stderr)
    return missing


def main():
    objdump, cc, images = sys.argv[1], sys.argv[2], sys.argv[3:]
    faults = []
    for image in images:
        table = imports(objdump, image)
        if not table:
            faults.append("%s: no import table read" % image)
            continue
        names = sorted({n for dll, fns in table.items() for n in fns if n not in CRT_STARTUP})
        missing = undeclared(cc, names)
        count = 0
        for dll, fns in sorted(table.items()):
            for n in fns:
                count += 1
                if n in missing:
                    faults.append("%s imports %s from %s, which Windows XP does not have "
                                  "(reach it through ProcAddress, with an XP path beside it)" % (image, n, dll))
        print("%s: %d functions from %d DLLs" % (image, count, len(table)))
    for f in faults:
        print("FAILED: " + f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
