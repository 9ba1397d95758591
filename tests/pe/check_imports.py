#!/usr/bin/env python3
"""Checks that a built program or DLL runs on the Windows it says it needs: the PE
header's operating-system and subsystem versions are the stated minimum, and every
function it imports is in the table of imports (tests/pe/imports_min_windows.tsv)
with a first Windows version no newer than that minimum.

    check_imports.py --windows MAJOR.MINOR --table FILE [--table FILE...] PE...

Several tables are read as one (a test adds one of its own). A function imported by
ordinal is looked up as "#<ordinal>". Prints what it found and one line per problem;
exits 0 when there is none, 1 otherwise (2 when a file or table cannot be read).
"""
import os
import sys

# No __pycache__ beside the sources: the tree stays as checked out.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_pe  # noqa: E402  (how the PE checks read a file)


class BadTable(Exception):
    pass


def parse_version(text):
    major, dot, minor = text.partition(".")
    if not dot or not major.isdigit() or not minor.isdigit():
        raise ValueError("not a MAJOR.MINOR version: %r" % text)
    return int(major), int(minor)


def read_table(path, table):
    """Adds path's rows to table: {(dll, function): (version, as documented)}."""
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) != 4:
                raise BadTable("%s:%d: %d fields, not 4 (dll, function, first Windows, as documented)"
                               % (path, number, len(fields)))
            dll, function, version, documented = fields
            key = (dll.lower(), function)
            if key in table:
                raise BadTable("%s:%d: a second row for %s!%s" % (path, number, dll, function))
            try:
                table[key] = (parse_version(version), documented)
            except ValueError as e:
                raise BadTable("%s:%d: %s" % (path, number, e))


def check(path, stated, table):
    pe = check_pe.load(path)
    problems = []
    name = os.path.basename(path)
    os_version, subsystem_version = check_pe.windows_versions(pe)
    for what, version in (("operating system", os_version), ("subsystem", subsystem_version)):
        if version != stated:
            problems.append("%s: the PE header's %s version is %d.%d, not the stated %d.%d"
                            % (name, what, *version, *stated))
    imports = check_pe.imported_functions(pe)
    print("%s: operating system version %d.%d, subsystem version %d.%d, %d imported functions"
          % (name, *os_version, *subsystem_version, len(imports)))
    for dll, function in imports:
        row = table.get((dll, function))
        if row is None:
            problems.append("%s imports %s!%s, which has no row in the table: add it with the first "
                            "Windows that has it (its \"Minimum supported client\")" % (name, dll, function))
        elif row[0] > stated:
            problems.append("%s imports %s!%s, first in %d.%d (%s), newer than the stated minimum %d.%d"
                            % (name, dll, function, *row[0], row[1], *stated))
    return problems


def main(argv):
    args = argv[1:]
    stated = None
    tables = []
    while args and args[0].startswith("--") and len(args) >= 2:
        option, value = args.pop(0), args.pop(0)
        if option == "--windows":
            try:
                stated = parse_version(value)
            except ValueError as e:
                print(e, file=sys.stderr)
                return 2
        elif option == "--table":
            tables.append(value)
        else:
            args = []
            break
    if stated is None or not tables or not args:
        print(__doc__, file=sys.stderr)
        return 2
    table = {}
    try:
        for path in tables:
            read_table(path, table)
    except (OSError, BadTable) as e:
        print("the table cannot be read: %s" % e)
        return 2
    return check_pe.run_checks(args, lambda path: check(path, stated, table))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
