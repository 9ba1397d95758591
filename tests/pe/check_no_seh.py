#!/usr/bin/env python3
"""Shows which code in a 32-bit PE registers a structured exception handler: none at all,
which is what makes the NO_SEH flag true (the system then runs no handler inside the
image), or only the stack-checked call into a camera library, in an image without the
flag (where the system would refuse the call's handler).

    check_no_seh.py OBJDUMP FILE...

A 32-bit handler is registered by linking a record into the chain whose head is the
first word of the thread information block, fs:[0] (what MSVC's __try and its frame
handlers do: push the handler, push fs:[0], mov fs:[0], esp). The check disassembles
every executable section with OBJDUMP (the target's objdump -d) and names each
instruction that writes through the fs segment: to fs:[0] or to any other word of the
block, whose other fields a program has no business writing either. Reads, such as
fs:[0x18] (the block's own address), are allowed. Two writes are the stack-checked
call's (src/platform/win32/library_call_x86.S), and only in that shape: the record made
in place on the stack (push fs:[0], then mov %esp to fs:[0]) and the chain put back
(pop %ecx, then mov %ecx to fs:[0]), each at one place in the image, and only in an
image whose DllCharacteristics lack NO_SEH. Prints one PROBLEM line per other write, and
one for a flag that does not fit the code; exits 0 when there is none, 1 otherwise, 2
when objdump fails.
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


NO_SEH = 0x0400
HEAD = r"%fs:(0x0|0)\b(?!\()"
# The stack-checked call's two writes, each with the instruction before it.
CALL_WRITES = {
    "registration": (re.compile(r"^push\S*$"), re.compile("^" + HEAD + "$"), "%esp"),
    "restore": (re.compile(r"^pop\S*$"), re.compile(r"^%ecx$"), "%ecx"),
}


def call_write(previous, args):
    """Which of the stack-checked call's writes this is (mov SOURCE,%fs:0 after the
    instruction `previous`), or None."""
    if previous is None or len(args) != 2:
        return None
    before_mnemonic, before_args = previous
    for name, (mnemonic, operand, source) in CALL_WRITES.items():
        if args[0] == source and mnemonic.match(before_mnemonic) and len(before_args) == 1 \
                and operand.match(before_args[0]):
            return name
    return None


def check(objdump, path):
    result = subprocess.run([objdump, "-d", "--no-show-raw-insn", path],
                            capture_output=True, text=True)
    if result.returncode != 0:
        raise OSError("%s -d %s failed: %s" % (objdump, path, result.stderr.strip()))
    problems = []
    reads = 0
    found = {name: [] for name in CALL_WRITES}
    previous = None
    for line in result.stdout.splitlines():
        match = LINE.match(line)
        if not match:
            continue
        address, mnemonic, rest = match.groups()
        args = operands(rest)
        if "%fs:" in line and writes_through_fs(mnemonic, args):
            head = re.search(HEAD, args[-1])
            which = call_write(previous, args) if head and mnemonic.startswith("mov") else None
            if which:
                found[which].append(address)
            else:
                what = "registers an SEH handler" if head else "writes to the thread information block"
                problems.append("%s: at 0x%s, %s %s %s" % (path, address, mnemonic, rest, what))
        elif "%fs:" in line:
            reads += 1
        previous = (mnemonic, args)
    places = sum(len(a) for a in found.values())
    for name, addresses in found.items():
        if len(addresses) > 1:
            problems.append("%s: the stack-checked call's %s is at %d places (0x%s), not one"
                            % (path, name, len(addresses), ", 0x".join(addresses)))
    if places and not all(found.values()):
        problems.append("%s: the stack-checked call's registration and restore do not come as a pair" % path)
    flags = check_pe.load(path).OPTIONAL_HEADER.DllCharacteristics
    if places and flags & NO_SEH:
        problems.append("%s: NO_SEH is set, so the system would refuse the stack-checked call's handler "
                        "(DllCharacteristics 0x%04x)" % (path, flags))
    print("%s: %d reads through fs, %d writes of the stack-checked call, %d other writes"
          % (path, reads, places, len([p for p in problems if " at 0x" in p])))
    return problems


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    objdump = argv[1]
    return check_pe.run_checks(argv[2:], lambda path: check(objdump, path), "cannot disassemble")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
