#!/usr/bin/env python3
"""Derivation aid: computes the labels file of a hex listing.

Reads a listing on standard input and prints one line per label definition,
"name address", the address in lowercase hex. It lays the listing out the way
the filter does, from 0x7c00: a reference counts 4 bytes with imm32 or
disp32, 2 with imm16 or disp16, and 1 otherwise; every other word counts 1; a
comment, a label definition or "==" ends the count of its line; a segment
header with a start address above the running address pads up to it. Labels
are the earlier pass of the toolchain; this script stands in for it here.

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
    for line in sys.stdin.read().split("\n"):
        ws = words(line)
        for i, word in enumerate(ws):
            if word.startswith("#"):
                break
            if word.endswith(":"):
                print(word[:-1], format(address, "x"))
                break
            if word == "==":
                if i + 2 < len(ws) and not ws[i + 2].startswith("#"):
                    address = max(address, int(ws[i + 2], 16))
                break
            address += width(word)


if __name__ == "__main__":
    main()
