#!/usr/bin/env python3
"""The core's files depend one way: no circle of includes between its modules.

A module is a file name without its extension (raytrace/fan.h and raytrace/fan.cpp are the
module raytrace/fan); module A depends on B when a file of A includes a header of B. Reads
the core's folders under ROOT and prints each circle found, as A -> B -> ... -> A; exits 1
when there is one, 0 otherwise.

usage: one_way.py ROOT [FOLDER...]   (default: math image scene raytrace preview app cli)
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def modules(root, folders):
    """Each module's set of the modules it includes (its own excluded)."""
    deps = {}
    for folder in folders:
        for name in sorted(os.listdir(os.path.join(root, folder))):
            base, ext = os.path.splitext(name)
            if ext not in ('.h', '.cpp'):
                continue
            module = folder + '/' + base
            deps.setdefault(module, set())
            with open(os.path.join(root, folder, name), encoding='utf-8') as f:
                for line in f:
                    m = INCLUDE.match(line)
                    if m:
                        target = os.path.splitext(m.group(1))[0]
                        if target != module:
                            deps[module].add(target)
    return deps


def circles(deps):
    """The circles found by a depth-first walk, each once, as lists of modules."""
    found, state, path = [], {}, []

    def walk(m):
        state[m] = 'open'
        path.append(m)
        for d in sorted(deps.get(m, ())):
            if d not in deps:
                continue  # outside the folders read
            if state.get(d) == 'open':
                found.append(path[path.index(d):] + [d])
            elif d not in state:
                walk(d)
        path.pop()
        state[m] = 'done'

    for m in sorted(deps):
        if m not in state:
            walk(m)
    return found


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    folders = argv[2:] or ['math', 'image', 'scene', 'raytrace', 'preview', 'app', 'cli']
    found = circles(modules(argv[1], folders))
    for c in found:
        print('circle: ' + ' -> '.join(c))
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
