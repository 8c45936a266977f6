"""What a program did, read on the host: Wine's relay trace of its calls, and
a PE file's headers."""

from buildenv import HarnessError


class RelayTrace:
    """Prefix's switch for Wine's relay trace (needs reg_set())."""

    def trace(self, *functions):
        """Makes Wine print every call of the named functions (for example
        "KERNEL32.LoadLibraryExA") with its arguments; returns the environment
        to pass to run(), whose Result.err then holds the trace (read it with
        relay_calls()). Wine accepts calls that Windows refuses: this shows
        what the installer actually passed."""
        self.reg_set(r"HKCU\Software\Wine\Debug", "RelayInclude", ";".join(functions))
        return {"WINEDEBUG": "+relay"}


def pe_info(path):
    """Machine, subsystem, imported DLL names, embedded manifest text and
    section names of a PE file (host side), read from its headers."""
    import struct
    with open(path, "rb") as f:
        data = f.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise HarnessError("not a PE file: " + path)
    machine, nsections = struct.unpack_from("<HH", data, pe + 4)
    opt_size = struct.unpack_from("<H", data, pe + 20)[0]
    opt = pe + 24
    magic = struct.unpack_from("<H", data, opt)[0]
    subsystem = struct.unpack_from("<H", data, opt + 68)[0]
    dirs = opt + (96 if magic == 0x10B else 112)
    res_rva, res_size = struct.unpack_from("<II", data, dirs + 8 * 2)
    sec = opt + opt_size
    sections = []
    for i in range(nsections):
        name, vsize, va, rsize, raw = struct.unpack_from("<8sIIII", data, sec + 40 * i)
        sections.append((name.rstrip(b"\0").decode(), va, vsize, raw, rsize))

    def rva_to_off(rva):
        for _, va, vsize, raw, rsize in sections:
            if va <= rva < va + max(vsize, rsize):
                return raw + rva - va
        raise HarnessError("RVA outside sections")

    imports = []
    imp_rva = struct.unpack_from("<I", data, dirs + 8 * 1)[0]
    if imp_rva:
        off = rva_to_off(imp_rva)
        while True:
            name_rva = struct.unpack_from("<I", data, off + 12)[0]
            if name_rva == 0:
                break
            n = rva_to_off(name_rva)
            imports.append(data[n:data.index(b"\0", n)].decode("ascii", errors="replace"))
            off += 20

    manifest = None
    if res_rva:
        root = rva_to_off(res_rva)

        def entries(off):
            named, ids = struct.unpack_from("<HH", data, off + 12)
            for i in range(named + ids):
                name, target = struct.unpack_from("<II", data, off + 16 + 8 * i)
                yield name, target

        for type_id, t in entries(root):
            if type_id == 24 and t & 0x80000000:  # RT_MANIFEST
                for _, n in entries(root + (t & 0x7FFFFFFF)):
                    for _, lang in entries(root + (n & 0x7FFFFFFF)):
                        d_rva, d_size = struct.unpack_from("<II", data, root + lang)
                        off = rva_to_off(d_rva)
                        manifest = data[off:off + d_size].decode("utf-8", errors="replace")
    return dict(machine=machine, subsystem=subsystem, manifest=manifest, imports=imports,
                sections=[s[0] for s in sections])


def relay_calls(trace, function):
    """The calls of `function` (letter case ignored) in a relay trace (see
    Prefix.trace), in order, each as its list of arguments: an int for a
    number, the text for a string argument (unescaped)."""
    head = ("call " + function + "(").lower()
    calls = []
    for line in trace.splitlines():
        at = line.lower().find(head)
        if at < 0:
            continue
        i, args, cur, text = at + len(head), [], "", None
        while i < len(line):
            c = line[i]
            if c == '"' and text is None:
                text, i = [], i + 1
                while i < len(line) and line[i] != '"':
                    if line[i] == "\\" and i + 1 < len(line):
                        i += 1
                        text.append({"n": "\n", "r": "\r", "t": "\t"}.get(line[i], line[i]))
                    else:
                        text.append(line[i])
                    i += 1
            elif c in ",)":
                args.append("".join(text) if text is not None else int(cur.strip() or "0", 16))
                cur, text = "", None
                if c == ")":
                    break
            elif text is None:
                cur += c
            i += 1
        calls.append(args)
    return calls


def program_calls(trace, function, below=0x10000000):
    """relay_calls() of the calls made by the program itself: those whose
    return address lies below `below`, where the 32-bit installer's image is
    mapped and none of Wine's own libraries (which sit near 0x7b000000), so
    a kernel32 function's own calls into ntdll are left out."""
    head = "call " + function.lower() + "("
    return [relay_calls(line, function)[0] for line in trace.splitlines()
            if head in line.lower() and int(line.rsplit("ret=", 1)[1][:8], 16) < below]


FILE_TRACE = "trace+file"  # add to WINEDEBUG beside +relay for file_opens()


def file_opens(trace):
    """Every NtCreateFile as Wine's file channel records it (WINEDEBUG with
    FILE_TRACE), in order: dicts with the name as passed (relative to `root`
    when root is not 0), root, access and options."""
    import re
    pattern = re.compile(r'trace:file:NtCreateFile handle=\S+ access=([0-9a-f]+) name=L"((?:[^"\\]|\\.)*)" '
                         r'objattr=\S+ root=(\S+) .* options=([0-9a-f]+)')
    opens = []
    for line in trace.splitlines():
        m = pattern.search(line)
        if m:
            root = m.group(3)
            opens.append(dict(access=int(m.group(1), 16), name=m.group(2).replace("\\\\", "\\"),
                              root=0 if root == "(nil)" else int(root, 16), options=int(m.group(4), 16)))
    return opens
