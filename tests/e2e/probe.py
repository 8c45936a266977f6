"""State read back from inside a prefix through the probe double
(probe.exe): real API calls, plain text out. A mixin of Prefix."""

from buildenv import HarnessError
from wintext import _unescape


class ProbeReads:
    """Prefix's readers of state through the probe (needs run() and env)."""

    def probe(self, *args, timeout=60):
        """Runs the probe; returns its output lines (the verdict first)."""
        r = self.run(self.env.double("probe.exe"), list(args), timeout=timeout)
        if r.timed_out or r.crashed:
            raise HarnessError("probe %r failed: %r" % (args, r))
        lines = r.out.replace("\r\n", "\n").split("\n")
        return [l for l in lines if l != ""]

    @staticmethod
    def _fields(lines):
        d = {}
        for l in lines:
            k, _, v = l.partition("=")
            d[k] = _unescape(v)
        return d

    def processes(self):
        out = []
        for l in self.probe("procs")[1:]:
            name = l.split("\t", 1)[0]
            if name.startswith("proc="):
                out.append(_unescape(name[5:]))
        return out

    # -- system folders ----------------------------------------------------

    def info(self):
        """The probe's sysinfo: windows, system, programfiles (as a 32-bit
        program sees it), commonprograms, commondesktop, wow64, major, minor."""
        if self._info is None:
            lines = self.probe("sysinfo")
            self._info = self._fields(lines[1:])
        return self._info

    @property
    def windows_dir(self):
        return self.info()["windows"]

    @property
    def program_files(self):
        return self.info()["programfiles"]

    @property
    def common_programs(self):
        return self.info()["commonprograms"]

    # -- registry ----------------------------------------------------------

    @staticmethod
    def _parse_value(fields):
        t, data = int(fields["type"]), fields["data"]
        if t in (1, 2):  # REG_SZ, REG_EXPAND_SZ
            return data
        if t == 4:
            return int(data)
        if t == 7:
            return [s for s in data.split("\0") if s]
        return bytes.fromhex(data)

    def reg(self, key, value="", view=32):
        """A registry value: str for REG_SZ, int for REG_DWORD, list for
        REG_MULTI_SZ, bytes otherwise; None when the key or value is missing.
        value "" is the key's default value; view 32 or 64 (KEY_WOW64_64KEY)."""
        lines = self.probe("regget", str(view), key, value)
        if lines[0] != "ok":
            return None
        return self._parse_value(self._fields(lines[1:]))

    def reg_exists(self, key, view=32):
        return self.probe("regkeys", str(view), key)[0] == "ok"

    def reg_keys(self, key, view=32):
        """Subkey names, or None when the key is missing."""
        lines = self.probe("regkeys", str(view), key)
        if lines[0] != "ok":
            return None
        return [_unescape(l[4:]) for l in lines[1:] if l.startswith("key=")]

    def reg_values(self, key, view=32):
        """{name: data} in the key's order ("" is the default value), or None."""
        lines = self.probe("regvalues", str(view), key)
        if lines[0] != "ok":
            return None
        out, cur = {}, {}
        for l in lines[1:]:
            k, _, v = l.partition("=")
            cur[k] = _unescape(v)
            if k == "data":
                out[cur["name"]] = self._parse_value(cur)
                cur = {}
        return out

    def reg_set(self, key, value, data, kind="sz", view=32):
        """Writes a value (kind "sz", "expand_sz" or "dword"), creating the key."""
        if self.probe("regset", str(view), key, value, kind, str(data))[0] != "ok":
            raise HarnessError("cannot set %s\\%s" % (key, value))

    def reg_special(self, key, target, view=32):
        """Makes `key` a symbolic link to `target` (an NT registry path,
        "\\Registry\\Machine\\..."), or with target "volatile" a volatile key."""
        if self.probe("regspecial", str(view), key, target)[0] != "ok":
            raise HarnessError("cannot make %s" % key)

    def reg_delete(self, key, value=None, view=32):
        """Deletes a value, or (value None) the key with its subkeys."""
        args = ["regdel", str(view), key] + ([value] if value is not None else [])
        return self.probe(*args)[0] == "ok"

    def set_winver(self, exe_name, version):
        """The Windows version one program sees: "winxp" (5.1) or "win7" (6.1)."""
        self.reg_set("HKCU\\Software\\Wine\\AppDefaults\\" + exe_name, "Version", version)

    # -- services, links, security, atoms, files --------------------------

    def service(self, name):
        """dict(type, start, error (ints), group, image, display, state) or None."""
        lines = self.probe("service", name)
        if lines[0] != "ok":
            return None
        d = self._fields(lines[1:])
        for k in ("type", "start", "error"):
            d[k] = int(d[k])
        return d

    def control(self, name, code):
        """Sends a control code to a service (ControlService); returns
        dict(result (bool), error (int), state), or None without the service."""
        lines = self.probe("control", name, str(code))
        if lines[0] != "ok":
            return None
        d = self._fields(lines[1:])
        return dict(result=d["result"] == "1", error=int(d["error"]), state=d["state"])

    def link(self, winpath):
        """A shell link read back through IShellLinkA: dict(path, args, icon
        (int), iconpath, workdir), or None when there is no such file."""
        lines = self.probe("link", winpath)
        if lines[0] == "nolink":
            return None
        if lines[0] != "ok":
            raise HarnessError("not a shell link: " + winpath)
        d = self._fields(lines[1:])
        d["icon"] = int(d["icon"])
        return d

    def _security_kind(self, path, view):
        if path.upper().startswith(("HKLM\\", "HKCU\\", "HKCR\\", "HKU\\", "HKEY_")):
            return "key64" if view == 64 else "key"
        return "file"

    def acl(self, path, view=32, types=False):
        """The DACL of a file or folder ("C:\\...") or a registry key
        ("HKLM\\..."): a list of (trustee, access_mask, ace_flags), allowed
        entries only unless types=True, which gives (type, trustee, mask,
        flags) with type "allow" or "deny". None for a null DACL."""
        lines = self.probe("acl", self._security_kind(path, view), path)
        if lines[0] == "nulldacl":
            return None
        if lines[0] != "ok":
            raise HarnessError("cannot read the access list of %s: %s" % (path, lines[0]))
        out = []
        for l in lines[1:]:
            f = dict(p.partition("=")[::2] for p in l.split("\t"))
            entry = (_unescape(f["trustee"]), int(f["mask"], 16), int(f["flags"], 16))
            if types:
                out.append((f["ace"],) + entry)
            elif f["ace"] == "allow":
                out.append(entry)
        return out

    def owner(self, path, view=32):
        lines = self.probe("owner", self._security_kind(path, view), path)
        if lines[0] != "ok":
            raise HarnessError("cannot read the owner of %s: %s" % (path, lines[0]))
        return self._fields(lines[1:])["owner"]

    def atom(self, name):
        """Whether the global atom exists (GlobalFindAtomA)."""
        return self._fields(self.probe("atom", name)[1:])["atom"] == "1"

    def attrs(self, winpath):
        """File attributes (GetFileAttributesA), or None when missing."""
        lines = self.probe("attr", winpath)
        return int(self._fields(lines[1:])["attr"]) if lines[0] == "ok" else None

    def read_shared(self, winpath):
        """A file's bytes as another program reads them while it is being
        written (opened sharing reading and writing); an int, the error
        of the open, when that fails."""
        lines = self.probe("read", winpath)
        fields = self._fields(lines[1:])
        return bytes.fromhex(fields["hex"]) if lines[0] == "ok" else int(fields["error"])

    def window(self, class_name):
        """Whether a top-level window of that class exists (FindWindowA)."""
        return self.probe("window", class_name)[0] == "ok"
