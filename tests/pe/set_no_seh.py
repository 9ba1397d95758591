#!/usr/bin/env python3
"""Writes a copy of a PE with the NO_SEH flag set in its DllCharacteristics, for the SEH
check's sample of an image whose own handler registration the system would refuse.

    set_no_seh.py IN OUT
"""
import sys

import pefile

NO_SEH = 0x0400


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    pe = pefile.PE(argv[1])
    pe.OPTIONAL_HEADER.DllCharacteristics |= NO_SEH
    pe.write(filename=argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
