#!/usr/bin/env python3
"""Shows that no code in a 32-bit PE registers a structured exception handler, which is
what makes its NO_SEH flag true: the system then runs no handler inside the image.

    check_no_seh.py OBJDUMP FILE...

A 32-bit handler is registered by linking a record into the chain whose head is the
first word of the thread information block, fs:[0] (what MSVC's __try and its frame
handlers do: push the handler, push fs:[0], mov fs:[0], esp). The check disassembles
every executable section with OBJDUMP (the target's objdump -d) and names each
instruction that writes through the fs segment: to fs:[0] or to any other word of the
block, whose other fields a program has no business writing either. Reads, such as
fs:[0x18] (the block's own address), are allowed. Prints one PROBLEM line per write;
exits 0 when there is none, 1 otherwise, 2 when objdump fails.
"""
import os
import re
import subprocess
import sys

# No __pycache__ beside the sources: the tree stays as checked out.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_pe  # noqa: E402  (the other PE checks' way of running and reporting)

# objdump -d --no-show-raw-insn: "  401000:\tmnemonic operands", AT&T syntax, so the
# destination is the last operand.
LINE = re.compile(r"^\s*([0-9a-f]+):\s+(\S+)\s*(.*?)\s*(?:#.*)?$")
# Instructions that only read their operands, or read a memory operand to push it.
READS_ONLY = re.compile(r"^(cmp|test|push|bt|ljmp|lcall|jmp|call|prefetch)", re.I)


def operands(text):
    """Splits an AT&T operand list at the commas outside parentheses."""
    parts, depth, current = [], 0, ""
    for c in text:
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
        if c == "," and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += c
    if current.strip():
        parts.append(current.strip())
    return parts


def writes_through_fs(mnemonic, args):
    if READS_ONLY.match(mnemonic) or "%fs:" not in " ".join(args):
        return False
    # xchg and xadd write both operands; every other instruction writes its last one.
    if mnemonic.startswith(("xchg", "xadd")):
        return any("%fs:" in a for a in args)
    return bool(args) and "%fs:" in args[-1]


def check(objdump, path):
    result = subprocess.run([objdump, "-d", "--no-show-raw-insn", path],
                            capture_output=True, text=True)
    if result.returncode != 0:
        raise OSError("%s -d %s failed: %s" % (objdump, path, result.stderr.strip()))
    problems = []
    reads = 0
    for line in result.stdout.splitlines():
        match = LINE.match(line)
        if not match or "%fs:" not in line:
            continue
        address, mnemonic, rest = match.groups()
        args = operands(rest)
        if writes_through_fs(mnemonic, args):
            what = "registers an SEH handler" if re.search(r"%fs:(0x0|0)\b(?!\()", args[-1]) \
                else "writes to the thread information block"
            problems.append("%s: at 0x%s, %s %s %s" % (path, address, mnemonic, rest, what))
        else:
            reads += 1
    print("%s: %d reads through fs, %d writes" % (path, reads, len(problems)))
    return problems


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    objdump = argv[1]
    return check_pe.run_checks(argv[2:], lambda path: check(objdump, path), "cannot disassemble")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
