#!/usr/bin/env python3
"""Derivation aid: computes the labels file of a hex listing.

Reads a listing on standard input and prints one line per label definition,
in listing order: the name (the definition's word without its ':'), one
space, and the address as "0x" and eight lowercase hex digits, the lines of
the labels file. It lays the listing out the way the filter does, from
0x7c00: a reference counts 4 bytes with imm32 or disp32, 2 with imm16 or
disp16, and 1 otherwise; every other word counts 1; a comment, a label
definition or "==" ends the count of its line; a segment header with a start
address above the running address pads up to it. A header whose start lies
below the running address (code that runs past it) is an error: status 1,
and nothing is printed. The script is an independent check of the addresses
that the toolchain's labels pass computes.

    python3 layout.py < boot.hex > labels
"""
import sys

WHITESPACE = " \t\r\n"


def words(line):
    i, out = 0, []
    while True:
        while i < len(line) and line[i] in WHITESPACE:
            i += 1
        if i >= len(line):
            return out
        start = i
        if line[i] == "#":
            i = len(line)
        else:
            while i < len(line) and line[i] not in WHITESPACE:
                i += 1
        out.append(line[start:i])


def width(word):
    metadata = [p for p in word.split("/") if p][1:]
    if "imm32" in metadata or "disp32" in metadata:
        return 4
    if "imm16" in metadata or "disp16" in metadata:
        return 2
    return 1


def main():
    address = 0x7C00
    labels = []
    for number, line in enumerate(sys.stdin.read().split("\n"), 1):
        ws = words(line)
        for i, word in enumerate(ws):
            if word.startswith("#"):
                break
            if word.endswith(":"):
                labels.append("%s 0x%08x\n" % (word[:-1], address))
                break
            if word == "==":
                if i + 2 < len(ws) and not ws[i + 2].startswith("#"):
                    start = int(ws[i + 2], 16)
                    if start < address:
                        sys.exit("line %d: the segment starts at 0x%x, below the end "
                                 "of the code before it, 0x%x" % (number, start, address))
                    address = start
                break
            address += width(word)
    sys.stdout.write("".join(labels))


if __name__ == "__main__":
    main()
