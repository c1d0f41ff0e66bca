#!/usr/bin/env python3
"""The layout check finds each kind of fault, and only those: run on a small fixture of
tests/layout, it must print exactly the lines of the table and exit with the status of the
table (1 for a fault, 0 for none), both checked.

Usage: finds_faults.py CASE (a name of the table below)
"""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# Each case: the fixture and the check's arguments after it, the lines it must print (in any
# order), and its exit status.
CASES = {
    # A lower file that includes a higher one which includes it back (an upward include too).
    "circle": (["circle", "low", "high"], [
        "circle: high/top -> low/base -> high/top",
        "upward: low/base.h includes high/top.h",
    ], 1),
    # A lower file that includes a higher one, with no circle.
    "upward": (["upward", "low", "high"], ["upward: low/base.h includes high/top.h"], 1),
    # The same include, allowed when the folders' order is reversed.
    "folders-order": (["upward", "high", "low"], [], 0),
    # A lower header declaring a function of a higher file: a circle of calls no include shows.
    "hidden-circle": (["homes", "low", "high", "--homes", "low", "high"],
                      ["home: highValue declared in low/shared.h, defined in high/top.cpp"], 1),
    # Without --homes the same circle passes: the includes alone cannot see it.
    "hidden-circle-unseen": (["homes", "low", "high"], [], 0),
}


def main(argv):
    if len(argv) != 2 or argv[1] not in CASES:
        sys.stderr.write(__doc__)
        return 2
    args, expected, status = CASES[argv[1]]
    run = subprocess.run([sys.executable, os.path.join(HERE, "one_way.py"),
                          os.path.join(HERE, args[0])] + args[1:],
                         capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=60)
    reported = [l for l in run.stdout.split("\n") if l]
    ok = True
    for line in expected:
        if line not in reported:
            print("not found: " + line)
            ok = False
    for line in reported:
        if line not in expected:
            print("reported, but no fault: " + line)
            ok = False
    if run.returncode != status:
        print("the check exited with %d, not %d" % (run.returncode, status))
        ok = False
    if run.stderr:
        print(run.stderr, end="")
    print("finds_faults %s: %s" % (argv[1], "as expected" if ok else "FAILED"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
