#!/usr/bin/env python3
"""The documentation check finds each kind of fault, and only those: run on the small
checkout of tests/docs/faults, whose pages hold one fault of each kind beside the same
things done right, it must report exactly the faults of the table and fail.

Usage: finds_faults.py --bin DIR (the folder of the built programs)
"""

import argparse
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# Each fault the fixture holds, as the check reports it.
EXPECTED = [
    "README.md:3: the link doc/page.md#a-heading-it-lacks names no heading of doc/page.md",
    "README.md:3: the link doc/gone.md points to no file",
    "README.md:6: the link doc/gone.png points to no file",
    "README.md:10: scripts/tool has no option --unknown",
    "README.md:11: scripts/missing does not exist",
    "README.md:12: brevan-render has no option --no-such-option",
    "README.md:15: scenes/missing.rt4 does not exist",
    "README.md:23: the example exited with 2: brevan-render: valor invalido para --threads: 0",
    ".ci/run: runs scripts/tool --all, which is not one of the README's commands",
    "doc/page.md:8: scenes/gone.rt4 does not exist",
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    args = parser.parse_args()
    run = subprocess.run([sys.executable, os.path.join(HERE, "check.py"), "--source",
                          os.path.join(HERE, "faults"), "--bin", args.bin],
                         capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=300)
    reported = [l for l in run.stdout.split("\n") if l and not l.startswith("docs: ")]
    ok = True
    for line in EXPECTED:
        if line not in reported:
            print("not found: " + line)
            ok = False
    for line in reported:
        if line not in EXPECTED:
            print("reported, but no fault: " + line)
            ok = False
    if run.returncode != 1:
        print("the check exited with %d, not 1" % run.returncode)
        ok = False
    if run.stderr:
        print(run.stderr, end="")
    print("finds_faults: %s" % ("every fault found, nothing else" if ok else "FAILED"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
