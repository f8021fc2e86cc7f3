#!/usr/bin/env python3
"""Turns the PO catalogs into one C++ source with each language's entries in
a sorted array, so that the program looks texts up without reading a file.

    make_catalog.py OUT.cpp LANG=FILE.po [LANG=FILE.po ...]

Only what the program uses of the format is read: msgid, msgstr, strings
continued on the next lines, the usual escapes and comments. An entry with
an empty msgstr, a fuzzy one, or a msgid given twice stops the build, since
the program would otherwise show a key or an old sentence.
"""

import re
import sys

KINDS = {"offset", "crc", "crc-bytes", "bytes", "hex", "number", "name", "plural", "word", "words", "range"}

ESCAPES = {"n": "\n", "t": "\t", '"': '"', "\\": "\\"}


def unquote(text, where):
    text = text.strip()
    if len(text) < 2 or text[0] != '"' or text[-1] != '"':
        raise SystemExit(f"{where}: a quoted string was expected")
    out, i, body = [], 0, text[1:-1]
    while i < len(body):
        c = body[i]
        if c == "\\":
            if i + 1 >= len(body) or body[i + 1] not in ESCAPES:
                raise SystemExit(f"{where}: unknown escape")
            out.append(ESCAPES[body[i + 1]])
            i += 2
            continue
        if c == '"':
            raise SystemExit(f"{where}: an unescaped quote")
        out.append(c)
        i += 1
    return "".join(out)


def read_po(path):
    entries = {}
    current, current_fuzzy, pending_fuzzy, field = None, False, False, None

    def finish():
        nonlocal current, field
        if current is None:
            return
        key, text = current.get("msgid"), current.get("msgstr")
        if key is None or text is None:
            raise SystemExit(f"{path}: an entry needs both msgid and msgstr ({key or text!r})")
        if key != "":  # the header entry
            if current_fuzzy:
                raise SystemExit(f"{path}: '{key}' is marked fuzzy")
            if text == "":
                raise SystemExit(f"{path}: '{key}' has no text")
            if key in entries:
                raise SystemExit(f"{path}: '{key}' is given twice")
            entries[key] = text
        current, field = None, None

    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for lineno, line in enumerate(lines, 1):
        where = f"{path}:{lineno}"
        stripped = line.strip()
        if stripped == "":
            finish()
        elif stripped.startswith("#"):
            if stripped.startswith("#,") and "fuzzy" in stripped:
                pending_fuzzy = True
        elif stripped.startswith("msgid "):
            if current is not None and "msgstr" in current:
                finish()
            if current is None:
                current, current_fuzzy, pending_fuzzy = {}, pending_fuzzy, False
            field = "msgid"
            current[field] = unquote(stripped[len("msgid "):], where)
        elif stripped.startswith("msgstr "):
            if current is None or "msgid" not in current:
                raise SystemExit(f"{where}: msgstr without msgid")
            field = "msgstr"
            current[field] = unquote(stripped[len("msgstr "):], where)
        elif stripped.startswith('"'):
            if current is None or field is None:
                raise SystemExit(f"{where}: a continued string outside an entry")
            current[field] += unquote(stripped, where)
        else:
            raise SystemExit(f"{where}: not understood: {stripped[:40]}")
    finish()
    return entries


def check_placeholders(path, entries):
    """Stops at a placeholder the renderer would silently show as a plain
    value: a kind it does not know, or one without what it needs."""
    for key, text in entries.items():
        for placeholder in re.findall(r"\{([^{}]*)\}", text):
            name, _, rest = placeholder.partition(":")
            kind, _, argument = rest.partition(":")
            where = f"{path}: '{key}': {{{placeholder}}}"
            if not name:
                raise SystemExit(f"{where} names no value")
            if not rest:
                continue
            if kind not in KINDS:
                raise SystemExit(f"{where} is of no known kind")
            if kind == "hex" and not argument.isdigit():
                raise SystemExit(f"{where} needs a digit count")
            if kind == "bytes" and not (argument.isdigit() and 1 <= int(argument) <= 8):
                raise SystemExit(f"{where} needs a byte count from 1 to 8")
            if kind == "plural" and "#" not in argument:
                raise SystemExit(f"{where} needs forms with #")
            if kind == "range" and ".." not in name:
                raise SystemExit(f"{where} needs first..last")
            if kind in ("word", "words") and not any(k.startswith(argument + "/") for k in entries):
                raise SystemExit(f"{where} names a table the catalog does not have")


def literal(text):
    out = ['"']
    for byte in text.encode("utf-8"):
        c = chr(byte)
        if c in '"\\':
            out.append("\\" + c)
        elif byte < 0x20 or byte == 0x7F or c == "?":
            # Octal escapes never swallow the digit after them, and an
            # escaped '?' can form no trigraph.
            out.append(f"\\{byte:03o}")
        elif byte >= 0x80:
            out.append(f"\\{byte:03o}")
        else:
            out.append(c)
    out.append('"')
    return "".join(out)


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    out_path, languages = sys.argv[1], []
    for arg in sys.argv[2:]:
        name, _, path = arg.partition("=")
        entries = read_po(path)
        check_placeholders(path, entries)
        languages.append((name, entries))
    lines = [
        "// Generated from text/catalogs/*.po by text/make_catalog.py; edit the catalogs, not this.",
        '#include "text/Catalog.h"',
        "",
        "namespace zindrel::text::detail {",
        "",
    ]
    for name, entries in languages:
        keys = sorted(entries, key=lambda k: k.encode("utf-8"))
        lines.append(f"constexpr CatalogEntry k{name}Entries[] = {{")
        for key in keys:
            lines.append(f"    {{{literal(key)}, {literal(entries[key])}}},")
        lines.append("};")
        # Constant-initialised, so that a lookup during another file's static
        # initialisation finds the entries in place.
        lines.append(f"constinit const std::span<const CatalogEntry> k{name}Catalog(k{name}Entries);")
        lines.append("")
    lines.append("}  // namespace zindrel::text::detail")
    with open(out_path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
