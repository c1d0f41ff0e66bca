#!/usr/bin/env python3
"""The program's files depend one way: no circle of includes between its modules, and no
folder includes a folder above it.

A module is a file name without its extension (raytrace/fan.h and raytrace/fan.cpp are the
module raytrace/fan); module A depends on B when a file of A includes a header of B. Reads
the folders under ROOT, named from the bottom up, and prints each circle found, as
A -> B -> ... -> A, and each include of a folder named later by a file of a folder named
earlier (raytrace/, what a ray sees, never includes render/, who traces which pixel when), as
upward: FILE includes HEADER; exits 1 when there is either, 0 otherwise.

A circle of calls hides from the includes where a header declares functions that another
module defines: a file then calls that module without including its header. In the folders
given after --homes, every function a header declares must be defined in its own module's
.cpp (or in the header itself), so that a call needs the callee's header and every circle of
calls is a circle of includes; each function declared away from home is printed as
"home: NAME declared in A.h, defined in B.cpp", and the exit status is 1.

usage: one_way.py ROOT [FOLDER...] [--homes FOLDER...]
       (default folders, bottom up: math image scene raytrace render preview app cli;
       no --homes)
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def includes(root, folders):
    """Every file of the folders (folder/name) with the paths it includes, in order."""
    files = {}
    for folder in folders:
        for name in sorted(os.listdir(os.path.join(root, folder))):
            if os.path.splitext(name)[1] not in ('.h', '.cpp'):
                continue
            path = folder + '/' + name
            files[path] = []
            with open(os.path.join(root, path), encoding='utf-8') as f:
                for line in f:
                    m = INCLUDE.match(line)
                    if m:
                        files[path].append(m.group(1))
    return files


def modules(files):
    """Each module's set of the modules it includes (its own excluded)."""
    deps = {}
    for path, headers in files.items():
        module = os.path.splitext(path)[0]
        deps.setdefault(module, set())
        for header in headers:
            target = os.path.splitext(header)[0]
            if target != module:
                deps[module].add(target)
    return deps


def upward(files, folders):
    """Each include of a header in a folder named after the including file's, as a line."""
    rank = {folder: i for i, folder in enumerate(folders)}
    lines = []
    for path, headers in files.items():
        for header in headers:
            low, high = path.split('/')[0], header.split('/')[0]
            if high in rank and rank[high] > rank[low]:
                lines.append('upward: %s includes %s' % (path, header))
    return lines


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


# A function declared or defined at file scope: a line that starts at the first column with
# a return type and the name, then "(". Lines starting with a keyword that makes them
# something else (or a static function, private to its file) do not count.
NOT_A_FUNCTION = r'(?!(?:static|inline|constexpr|extern|typedef|using|struct|class|enum|' \
                 r'template|namespace|return|if|for|while|switch)\b)'
DECLARATION = re.compile(r'^' + NOT_A_FUNCTION + r'[A-Za-z_][\w\s*&:<>,]*?\b([A-Za-z_]\w*)\s*\(')


def declared(path):
    """The functions a header declares (not those it defines inline)."""
    names = []
    with open(path, encoding='utf-8') as f:
        for line in f:
            m = DECLARATION.match(line)
            if m and '{' not in line:
                names.append(m.group(1))
    return names


def defined(path):
    """The functions a source file defines at file scope, static ones left out."""
    names = set()
    with open(path, encoding='utf-8') as f:
        for line in f:
            m = DECLARATION.match(line)
            if m and not line.rstrip().endswith(';'):
                names.add(m.group(1))
    return names


def away_from_home(root, folders, homes):
    """(name, header, source) for each function a header of the homes declares and a source
    file of another module defines."""
    definitions = {}
    for folder in folders:
        for name in sorted(os.listdir(os.path.join(root, folder))):
            if name.endswith('.cpp'):
                for fn in defined(os.path.join(root, folder, name)):
                    definitions.setdefault(fn, []).append(folder + '/' + name)
    found = []
    for folder in homes:
        for name in sorted(os.listdir(os.path.join(root, folder))):
            if not name.endswith('.h'):
                continue
            home = folder + '/' + name[:-2] + '.cpp'
            for fn in declared(os.path.join(root, folder, name)):
                places = definitions.get(fn, [])
                if places and home not in places:
                    found.append((fn, folder + '/' + name, places[0]))
    return found


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    args = argv[2:]
    homes = []
    if '--homes' in args:
        homes = args[args.index('--homes') + 1:]
        args = args[:args.index('--homes')]
    folders = args or [
        'math', 'image', 'scene', 'raytrace', 'render', 'preview', 'app', 'cli'
    ]
    files = includes(argv[1], folders)
    found = circles(modules(files))
    for c in found:
        print('circle: ' + ' -> '.join(c))
    wrong = upward(files, folders)
    for line in wrong:
        print(line)
    away = away_from_home(argv[1], sorted(set(folders) | set(homes)), homes)
    for fn, header, source in away:
        print('home: %s declared in %s, defined in %s' % (fn, header, source))
    return 1 if found or wrong or away else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
