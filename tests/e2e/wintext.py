"""Windows command lines and the text forms of the probe's and the doubles'
output."""

# ---------------------------------------------------------------------------
# Windows command lines

def quote_arg(arg):
    """Quotes one argument the way the Microsoft C runtime splits them."""
    if arg and not any(c in arg for c in ' \t\n\v"'):
        return arg
    out, backslashes = ['"'], 0
    for c in arg:
        if c == "\\":
            backslashes += 1
            continue
        if c == '"':
            out.append("\\" * (backslashes * 2 + 1) + '"')
        else:
            out.append("\\" * backslashes + c)
        backslashes = 0
    out.append("\\" * (backslashes * 2) + '"')
    return "".join(out)


def join_args(args):
    return " ".join(quote_arg(a) for a in args)


def _unescape(s):
    out, i = [], 0
    table = {"\\": "\\", "t": "\t", "r": "\r", "n": "\n", "0": "\0"}
    while i < len(s):
        c = s[i]
        if c == "\\" and i + 1 < len(s) and s[i + 1] in table:
            out.append(table[s[i + 1]])
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def _decode(data, encoding="cp1252"):
    return data.decode(encoding, errors="replace")

