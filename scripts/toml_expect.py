#!/usr/bin/python3
"""Writes the expected value trees of the TOML reader's differential corpus.

Every tests/data/toml/valid/NAME.toml is read with python3's tomllib (an independent
TOML 1.0 reader) and its tree is written to NAME.expected in the canonical dump form
that tests/core/toml_corpus_test.cpp builds from our own reader. Every document in
tests/data/toml/invalid/ must be refused by tomllib. With --check nothing is written
and the exit status tells whether the committed expectations are current.
"""
import datetime
import math
import pathlib
import struct
import sys
import tomllib

ROOT = pathlib.Path(__file__).resolve().parent.parent / "tests" / "data" / "toml"


def quote(s):
    out = ['"']
    for ch in s:
        code = ord(ch)
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif code < 0x20 or code == 0x7F:
            out.append("\\u%04x" % code)
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def dump(v, indent=0):
    pad = " " * indent
    if isinstance(v, dict):
        if not v:
            return "{}"
        lines = ["{"]
        for k in sorted(v, key=lambda k: k.encode("utf-8")):
            lines.append(pad + "  " + quote(k) + " = " + dump(v[k], indent + 2))
        lines.append(pad + "}")
        return "\n".join(lines)
    if isinstance(v, list):
        if not v:
            return "[]"
        lines = ["["]
        for item in v:
            lines.append(pad + "  " + dump(item, indent + 2))
        lines.append(pad + "]")
        return "\n".join(lines)
    if isinstance(v, bool):
        return "bool " + ("true" if v else "false")
    if isinstance(v, int):
        return "int " + str(v)
    if isinstance(v, float):
        if math.isnan(v):
            return "float nan"
        if math.isinf(v):
            return "float inf" if v > 0 else "float -inf"
        return "float 0x%016x" % struct.unpack(">Q", struct.pack(">d", v))[0]
    if isinstance(v, str):
        return "str " + quote(v)
    if isinstance(v, datetime.datetime):
        return ("datetime " if v.tzinfo is not None else "datetime-local ") + v.isoformat()
    if isinstance(v, datetime.date):
        return "date " + v.isoformat()
    if isinstance(v, datetime.time):
        return "time " + v.isoformat()
    raise TypeError(type(v))


def load(path):
    # utf-8-sig takes a leading byte-order mark off, as our reader skips it; anywhere
    # else U+FEFF stays in the text and is judged like any other character.
    return tomllib.loads(path.read_bytes().decode("utf-8-sig"))


def main():
    check = "--check" in sys.argv[1:]
    problems = 0
    for path in sorted((ROOT / "valid").glob("*.toml")):
        try:
            text = dump(load(path)) + "\n"
        except (tomllib.TOMLDecodeError, UnicodeDecodeError) as e:
            print("tomllib refuses a valid case:", path.name, e)
            problems += 1
            continue
        target = path.with_suffix(".expected")
        if check:
            if not target.exists() or target.read_text(encoding="utf-8") != text:
                print("stale expectation:", target.name)
                problems += 1
        else:
            target.write_text(text, encoding="utf-8", newline="\n")
    for path in sorted((ROOT / "invalid").glob("*.toml")):
        try:
            load(path)
        except (tomllib.TOMLDecodeError, UnicodeDecodeError):
            continue
        print("tomllib accepts an invalid case:", path.name)
        problems += 1
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
