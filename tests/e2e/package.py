"""Packages under test: the resource text modelled on the shipped one, the
shipped archive layout with the doubles in it, and building an installer
with the real builder."""

import itertools
import os
import random
import subprocess

from buildenv import Env, HarnessError
from wintext import _decode

PRODUCT = dict(name="Lantern Guard", ver="2.4.1.7", publish="Lantern Works", url="http://lantern.example/")

MESSAGES = [
    ("setup_Welcome", ""),
    ("setup_License", "License Agreement,Please read the following important information before continuing."),
    ("setup_Destination", "Select Destination Directory,Where should $name be installed?"),
    ("setup_Installing", "Installing,Please wait while Setup installs $name on your computer."),
    ("setup_Password", "Password, $name is password protected."),
    ("setup_CompleteReboot", "Complete Setup,Setup has finished installing $name on your computer."),
    ("setup_SetupBtn", "&Install"),
    ("setup_CompleteBtn", "&Finish"),
    ("setup_AcceptBtn", "I &Accept"),
    ("setup_DirError", "This is an incorrect directory path."),
    ("setup_DirExist", "The directory:<br>$setupdir<br>already exists. Would you like to install to that "
                       "directory anyway?"),
    ("setup_Cancel", "Exit Setup,Setup is not complete. If you quit now, the program will not be installed. You may "
                     "run the Setup program again at another time to complete the installation.<br>Exit Setup?"),
    ("setup_OldVersionFound", "An earlier product is installed: %s.<br>Remove it before installing $name."),
    ("setup_RetryPass", "The passwords you typed do not match. Please re-enter the passwords."),
    ("setup_InitPass", "You must set an administrator password."),
    ("setup_SavePass", "The password was changed. Please keep it in mind."),
]

CAPTIONS = [
    ("Caption", "Install "),
    ("Welcome1", "Welcome to $name Setup Wizard"),
    ("Welcome2", "This will install $name($ver) on your computer.<br><br>It is recommended that you close all other "
                 "applications before continuing.<br><br>Click Next to continue, or Cancel to exit Setup."),
    ("Agree", "I &accept the agreement"),
    ("Disagree", "I &do not accept the agreement"),
    ("Folder1", "To install to the default $name folder, click the Next button."),
    ("Folder2", "To install $name to a different folder, click the Browse button. "),
    ("FolderButton", "&Browse..."),
    ("FolderInstalled", "Can not change the destination directory.<br><br>If you want to install to another "
                        "directory, please uninstall current version."),
    ("PrepareLabel", "Click Install to continue with the installation,<br>Or click Back if you want to review or "
                     "change any settings."),
    ("InstallLabel", "Please wait while Setup installs $name on your computer."),
    ("PassLabel", "$name requires an administrator password to configure, turn off and uninstall. Choose an "
                  "administrator password and type it below."),
    ("Password1", "Administrator password"),
    ("Password2", "Confirm password"),
    ("Complete", "Installation completed.<br><br>This program can be called up by the shortcut icon."),
    ("CompleteReboot", "To complete the installation of $name, Setup must restart your computer."),
    ("RebootCheck", "Restart the computer now."),
    ("UninstallDesc", "Welcome to the $name Uninstall Wizard.<br><br>This will Uninstall $name ($ver) from your "
                      "computer."),
    ("PrevButton", "< &Back"),
    ("NextButton", "&Next >"),
    ("CancelButton", "&Cancel"),
]

# The shipped "[shortcut]" lines, shared with the native resource-text tests.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "shortcut-lines.txt"),
          encoding="ascii") as _f:
    SHORTCUTS = _f.read().splitlines()

# Every setting the installer reads, with its section, in the order a text
# lists them: the installer's own list (src/core/ResSettings.h), to which a
# unit test (pack_resourcekeys_test) holds this one.
SETTINGS = {"setupdir": "setup", "config": "setup", "initpwd": "setup", "unsafegrants": "setup",
            "name": "product", "ver": "product", "guid": "product", "school": "product",
            "publish": "product", "url": "product"}


def resource_text(messages=None, captions=None, shortcut=SHORTCUTS, sections=None, head=(), tail=(), **settings):
    """A complete resource text (CR LF lines) modelled on the shipped one.

    settings  keyword per setting key (SETTINGS: setupdir, config, initpwd,
              unsafegrants, name, ver, guid, school, publish, url): a text
              sets it (in its usual section), None drops the line
    messages  {key: text or None}: change, add or drop " setup_..." lines
    captions  {component: text or None}: the same for "#setup_..." lines
    shortcut  the "[shortcut]" lines; None drops the section
    sections  {name: [lines] or None}: replace, add or drop other sections
    head/tail lines put before the first header / after everything
    """
    values = {"setupdir": "$pf\\Filter", "config": "\"$setupdir\\update.exe\" -C", "initpwd": "1",
              "name": PRODUCT["name"], "ver": PRODUCT["ver"], "school": "0", "publish": PRODUCT["publish"],
              "url": PRODUCT["url"]}
    for k, v in settings.items():
        if k not in SETTINGS:
            raise TypeError("unknown setting %r" % k)
        values[k] = v

    def merged(base, changes):
        d = dict(base)
        for k, v in (changes or {}).items():
            d[k] = v
        return [(k, v) for k, v in d.items() if v is not None]

    lines = [" %s=%s" % kv for kv in merged(MESSAGES, messages)]
    lines += ["#setup_%s=%s" % kv for kv in merged(CAPTIONS, captions)]
    lines += list(head)
    body = {
        "setup": [],
        "resource": ["setup1=setup1.bmp", "setup2=setup2.bmp"],
        "files": ["archive=dariza.tmp"],
        "shortcut": list(shortcut) if shortcut is not None else None,
        "uninst": ["desc=#setup_UninstallDesc"],
        "product": [],
    }
    for key, section in SETTINGS.items():
        if values.get(key) is not None:
            body[section].append("%s=%s" % (key, values[key]))
    for name, content in (sections or {}).items():
        body[name] = list(content) if content is not None else None
    for name, content in body.items():
        if content is None:
            continue
        lines.append("")
        lines.append("[%s]" % name)
        lines += content
    lines += list(tail)
    return "\r\n".join(lines) + "\r\n"


_default_resource_text = resource_text

# The archive table of the shipped package: slot -> (target, switches).
ARCHIVE_TABLE = [
    ("$setupdir\\desktop.ini", ""), ("$setupdir\\ostrah.ini", ""), ("$setupdir\\Flt.dll", ""),
    ("$setupdir\\OstSrv.exe", ""), ("$setupdir\\OstraR.dll", ""), ("$setupdir\\OstraRes.dll", ""),
    ("$setupdir\\OstraSvr.exe", "/AUTORUN /CORE"), ("$setupdir\\OstraSvr.log", ""), ("$setupdir\\Ostlogin.dll", ""),
    ("$setupdir\\Ostsetu1.exe", ""), ("$setupdir\\OstAbout.exe", ""), ("$setupdir\\uninst.exe", ""),
    ("$setupdir\\Forbid.htm", ""), ("$setupdir\\Forbid_url.htm", ""), ("$setupdir\\time_limit.htm", ""),
    ("$setupdir\\only_white.htm", ""), ("$setupdir\\help.chm", ""), ("$setupdir\\logview.exe", ""),
    ("$setupdir\\Setup.ini", "/SETTINGS"), ("$setupdir\\sxdomain.dat", ""), ("$setupdir\\ostdrv.sys", ""),
    ("$setupdir\\ostfs.sys", ""), ("$setupdir\\ostfs64.sys", ""), ("$setupdir\\OstNokl.sys", ""),
    ("$setupdir\\OstNokl64.sys", ""), ("$setupdir\\OstR.exe", ""), ("$setupdir\\ostraprx.exe", ""),
    ("$setupdir\\flt64.dll", ""), ("$setupdir\\parent.ico", ""), ("$setupdir\\kids.ico", ""),
    ("$setupdir\\BWK.dat", "/SETTINGS"), ("$windows\\ZIZIV.exe", ""),
]

BIG_FILE = "$setupdir\\help.chm"      # the entry over 1 MiB
EMPTY_FILE = "$setupdir\\OstraSvr.log"


def filler(name, size=None):
    """Deterministic contents for a product file that no test runs."""
    if size is not None:
        return random.Random(name).randbytes(size)
    return ("%s: test content of the demo product\r\n" % name).encode("cp1252")


def standard_entries(doubles=None, extras=True):
    """The 33-34 entries of a package as built: the 32 slots of the archive
    table (their names and switches) with the doubles where the installer
    runs or loads them: OstSrv.exe (service program), OstraR.dll, OstraSvr.exe
    (product window), Ostlogin.dll (when the wizard's double is built);
    OstraSvr.log is empty and help.chm is 1.25 MiB. With extras, also
    "$setupdir\\update.exe" (recorder: the "config" command runs it) and
    "$setupdir\\OstraObj.dll" (COM double).
    Items: (target, bytes or host path, switches)."""
    if doubles is None or isinstance(doubles, Env):
        doubles = (doubles or Env()).doubles

    def dbl(name):
        p = os.path.join(doubles, name)
        if not os.path.exists(p):
            raise HarnessError("test double missing: " + p)
        return p

    by_name = {
        "$setupdir\\OstSrv.exe": dbl("OstSrv.exe"),
        "$setupdir\\OstraR.dll": dbl("OstraR.dll"),
        "$setupdir\\OstraSvr.exe": dbl("OstraSvr.exe"),
        EMPTY_FILE: b"",
        BIG_FILE: filler(BIG_FILE, 1280 * 1024),
    }
    login = os.path.join(doubles, "Ostlogin.dll")
    if os.path.exists(login):
        by_name["$setupdir\\Ostlogin.dll"] = login
    entries = [(t, by_name.get(t, filler(t)), sw) for t, sw in ARCHIVE_TABLE]
    if extras:
        entries.append(("$setupdir\\update.exe", dbl("recorder.exe"), ""))
        entries.append(("$setupdir\\OstraObj.dll", dbl("OstraObj.dll"), ""))
    return entries


def entry_bytes(entry):
    """The contents of one entry of standard_entries()."""
    src = entry[1]
    if isinstance(src, (bytes, bytearray)):
        return bytes(src)
    with open(src, "rb") as f:
        return f.read()


def linked_stub(env=None):
    """The stub as linked (`setup.exe`): a program image without the
    builder's digest record, for packages the tests put together byte by
    byte (pkgformat.without_digest)."""
    env = env or Env()
    env.require(env.setup_exe)
    with open(env.setup_exe, "rb") as f:
        return f.read()


class PackError(HarnessError):
    pass


_pkg_counter = itertools.count(1)


def build_package(workdir, entries, resource_text=None, images=None, licence=None, unsigned_tail=True,
                  extra_args=(), output=None, stub=None, resource_library=None, env=None, encoding="cp1252"):
    """Builds an installer with dariza-pack and returns its path.

    entries           (target, bytes or host path, switches) items in slot order
    resource_text     the text (str or bytes) for the reference library, or
    resource_library  a ready library file instead
    images            {name: bytes or host path}, e.g. {"setup1.bmp": ...}
    licence           the licence text (str or bytes), or None
    unsigned_tail     reserve the 6,520-byte tail so an unsigned package works
    encoding          how the file list, resource text and licence given as
                      str are written ("utf-8" for a package of another code
                      page, with --code-page in extra_args)
    """
    env = env or Env()
    env.require(env.pack, stub or env.setup_exe, env.resdll)
    n = next(_pkg_counter)
    base = os.path.join(workdir, "pkg%d" % n)
    data_dir = os.path.join(base, "files")
    os.makedirs(data_dir, exist_ok=True)
    lines = []
    for i, (target, src, switches) in enumerate(entries):
        if isinstance(src, (bytes, bytearray)):
            path = os.path.join(data_dir, "slot%02d.bin" % i)
            with open(path, "wb") as f:
                f.write(src)
        else:
            path = os.path.abspath(str(src))
        if isinstance(switches, (list, tuple)):
            switches = " ".join(switches)
        fields = [os.path.relpath(path, base), target] + ([switches] if switches else [])
        lines.append("\t".join(fields))
    file_list = os.path.join(base, "files.lst")
    with open(file_list, "wb") as f:
        f.write(("\n".join(lines) + "\n").encode(encoding))

    out = output or os.path.join(base, "setup.exe")
    cmd = [env.pack, "build", "--stub", stub or env.setup_exe, "--files", file_list]
    if resource_library:
        cmd += ["--resource-library", str(resource_library)]
    else:
        text = resource_text if resource_text is not None else _default_resource_text()
        rt = os.path.join(base, "resource.txt")
        with open(rt, "wb") as f:
            f.write(text.encode(encoding) if isinstance(text, str) else text)
        cmd += ["--resource-text", rt, "--reference-library", env.resdll]
        for name, data in (images or {}).items():
            if isinstance(data, (bytes, bytearray)):
                p = os.path.join(base, name)
                with open(p, "wb") as f:
                    f.write(data)
            else:
                p = str(data)
            cmd += ["--image", "%s=%s" % (name, p)]
    if licence is not None:
        lic = os.path.join(base, "licence.txt")
        with open(lic, "wb") as f:
            f.write(licence.encode(encoding) if isinstance(licence, str) else licence)
        cmd += ["--licence", lic]
    if unsigned_tail:
        cmd.append("--unsigned-tail")
    cmd += list(extra_args) + ["--output", out]
    r = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
    if r.returncode != 0:
        # The builder speaks UTF-8, whatever code page the package is for.
        raise PackError("dariza-pack failed (%d): %s %s" % (r.returncode, _decode(r.stdout, "utf-8"),
                                                            _decode(r.stderr, "utf-8")))
    return out
