#!/usr/bin/env python3
"""Keeps the README and the pages of doc/ true to the checkout and the programs.

For every Markdown file of the checkout (README.md, doc/*.md, ...):
- each relative link and picture points to a file that exists, and a link's #anchor to a
  heading of its target page;
- in the fenced `sh` blocks and in inline code, each command that runs brevan,
  brevan-render, brevan-textures or a program of scripts/ or bench/ names only options
  that program knows: those its --help prints (a script without --help: those its source
  holds), and every path of the checkout that a command or an inline code span names
  exists;
- the lines of a `files` block start with files or folders of the checkout that exist;
- the blocks marked `sh example` run as written, each page's in order in a temporary
  folder that sees the checkout's folders and the build's programs as build/ and first on
  the path; each must exit 0;
- the command that .ci/run runs is one of the README's commands.

Usage: check.py --source DIR --bin DIR [--exclude DIR]... [--no-examples]
Prints one line per fault and exits 1 when there is any.
"""

import argparse
import glob
import os
import re
import shlex
import subprocess
import sys
import tempfile

PROGRAMS = ("brevan", "brevan-render", "brevan-textures")
# The folders of the checkout whose scripts are programs the pages may run.
SCRIPT_DIRS = ("scripts", "bench")
# One ceiling for anything run, only reached by a real fault (a hung program).
CEILING = 300


class Checker:
    def __init__(self, source, bindir, exclude=()):
        self.source = os.path.abspath(source)
        self.exclude = {os.path.normpath(os.path.join(self.source, e)) for e in exclude}
        self.bindir = os.path.abspath(bindir)
        self.faults = []
        self.helps = {}
        # The top folders of the checkout: a path in a page that starts with one of them
        # names a file of the checkout.
        self.topdirs = sorted(
            d for d in os.listdir(self.source)
            if os.path.isdir(os.path.join(self.source, d))
            and not d.startswith(".") and not d.startswith("build"))

    def fault(self, where, text):
        self.faults.append("%s: %s" % (where, text))

    # ---- Markdown --------------------------------------------------------------------

    def pages(self):
        found = []
        for root, dirs, files in os.walk(self.source):
            dirs[:] = sorted(d for d in dirs if not d.startswith(".") and not d.startswith("build")
                             and os.path.join(root, d) not in self.exclude)
            found += [os.path.join(root, f) for f in sorted(files) if f.endswith(".md")]
        return found

    @staticmethod
    def split(path):
        """The page's prose lines (with their numbers), its fenced blocks as (info, first
        line number, lines) and its headings."""
        prose, blocks, headings = [], [], []
        fence = None
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
        for n, line in enumerate(lines, 1):
            m = re.match(r"^(\s*)(```+)\s*(.*)$", line)
            if fence is None and m:
                fence = (len(m.group(1)), m.group(2), m.group(3).strip(), n, [])
            elif fence is not None and m and m.group(2) == fence[1] and not m.group(3):
                blocks.append((fence[2], fence[3] + 1, fence[4]))
                fence = None
            elif fence is not None:
                fence[4].append(line[fence[0]:] if line[:fence[0]].strip() == "" else line)
            else:
                prose.append((n, line))
                h = re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
                if h:
                    headings.append(h.group(1))
        return prose, blocks, headings

    @staticmethod
    def slugs(headings):
        """The anchors a Markdown renderer gives the headings (GitHub's rule: lower case,
        punctuation dropped, blanks as hyphens, a repeated one numbered)."""
        seen, result = {}, set()
        for h in headings:
            text = re.sub(r"[`*_]", "", h).strip().lower()
            text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)
            slug = re.sub(r"[^\w\- ]", "", text).replace(" ", "-")
            n = seen.get(slug, 0)
            seen[slug] = n + 1
            result.add(slug if n == 0 else "%s-%d" % (slug, n))
        return result

    @staticmethod
    def paragraphs(prose):
        """The prose as paragraphs (consecutive lines joined, so that a code span or a link
        may break across lines), each with the number of its first line."""
        result, lines, first = [], [], None
        for n, line in prose + [(None, "")]:
            if line.strip() and (not lines or n == last + 1):
                first = n if not lines else first
                lines.append(line)
            else:
                if lines:
                    result.append((first, " ".join(l.strip() for l in lines)))
                lines = [line] if line.strip() else []
                first = n
            last = n
        return result

    def check_links(self, page, prose, headings_of):
        for n, text in self.paragraphs(prose):
            where = "%s:%d" % (os.path.relpath(page, self.source), n)
            text = re.sub(r"`[^`]*`", "", text)
            for target in re.findall(r"\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)", text):
                if re.match(r"^[a-z]+:", target):
                    continue
                path, _, anchor = target.partition("#")
                file = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
                if not os.path.exists(file):
                    self.fault(where, "the link %s points to no file" % target)
                    continue
                if anchor:
                    if not file.endswith(".md"):
                        self.fault(where, "the link %s has an anchor into a file that is no page"
                                   % target)
                    elif anchor not in headings_of(file):
                        self.fault(where, "the link %s names no heading of %s"
                                   % (target, os.path.relpath(file, self.source)))

    # ---- paths and programs ---------------------------------------------------------

    def is_checkout_path(self, word):
        return "/" in word and word.split("/", 1)[0] in self.topdirs

    def path_exists(self, word):
        """A checkout path as pages write it: a file, a folder, a pattern, or a file named
        without its extension (the layout's "raytrace/accel")."""
        full = os.path.join(self.source, word)
        if any(c in word for c in "*?["):
            return bool(glob.glob(full))
        return os.path.exists(full) or bool(glob.glob(glob.escape(full) + ".*"))

    def check_path(self, where, word):
        word = word.rstrip(".,;:")
        if re.search(r"[<{%$]", word) or not self.is_checkout_path(word):
            return
        if not self.path_exists(word):
            self.fault(where, "%s does not exist" % word)

    def program_of(self, word):
        """The program a command word runs: (name, file), or None."""
        base = os.path.basename(word)
        if base in PROGRAMS and (word == base or word.endswith("build/" + base)):
            return base, os.path.join(self.bindir, base)
        if word.startswith("./"):
            word = word[2:]
        if word.split("/", 1)[0] in SCRIPT_DIRS:
            file = os.path.join(self.source, word)
            if os.path.isfile(file) and os.access(file, os.X_OK):
                return word, file
        return None

    def known_options(self, name, file):
        """The options a program knows: from its --help; a script that answers no --help,
        from its source."""
        if name in self.helps:
            return self.helps[name]
        text = None
        if name in PROGRAMS:
            if not os.access(file, os.X_OK):
                self.helps[name] = None
                return None
            run = subprocess.run([file, "--help"], capture_output=True, text=True,
                                 timeout=CEILING, stdin=subprocess.DEVNULL)
            text = run.stdout + run.stderr
        else:
            with open(file, encoding="utf-8", errors="replace") as f:
                text = f.read()
            if re.search(r"(^|\|)\s*--help\)", text, re.M):
                run = subprocess.run([file, "--help"], capture_output=True, text=True,
                                     timeout=CEILING, stdin=subprocess.DEVNULL)
                text = run.stdout + run.stderr
        options = set(re.findall(r"(?<![\w-])(--?[A-Za-z][\w-]*)", text))
        self.helps[name] = options
        return options

    @staticmethod
    def words(line):
        """A command line split as the shell splits it, operators apart. Alternatives written
        without blanks (OUT.tga|OUT.png) and optional parts in brackets are usage, not shell."""
        line = re.sub(r"(?<=\S)\|(?=\S)", "/", line).replace("[", " ").replace("]", " ")
        lexer = shlex.shlex(line, posix=True, punctuation_chars=True)
        lexer.whitespace_split = True
        lexer.commenters = "#"
        try:
            return list(lexer)
        except ValueError:
            return line.split()

    def check_command(self, where, line):
        program = None
        for word in self.words(line):
            if word in ("|", "||", "&&", ";", "&", "(", ")", ":::") or set(word) <= set("();|&<>"):
                program = None
                continue
            found = self.program_of(word)
            if found:
                program = found
                if found[0] in PROGRAMS and not os.access(found[1], os.X_OK):
                    self.fault(where, "%s is not built in %s" % (found[0], self.bindir))
                continue
            self.check_path(where, word)
            if program and re.match(r"^--?[A-Za-z]", word):
                option = word.split("=", 1)[0]
                known = self.known_options(*program)
                if known is not None and option not in known:
                    self.fault(where, "%s has no option %s" % (program[0], option))

    def check_commands(self, page, prose, blocks):
        rel = os.path.relpath(page, self.source)
        for info, first, lines in blocks:
            kind = info.split()
            if kind and kind[0] == "sh":
                joined, start = "", None
                for i, line in enumerate(lines):
                    start = first + i if start is None else start
                    if line.rstrip().endswith("\\"):
                        joined += line.rstrip()[:-1] + " "
                        continue
                    self.check_command("%s:%d" % (rel, start), joined + line)
                    joined, start = "", None
            elif kind and kind[0] == "files":
                for i, line in enumerate(lines):
                    if not line.strip() or line[0].isspace():
                        continue
                    for word in re.split(r"\s{2,}", line.strip())[0].split():
                        if not self.path_exists(word.rstrip(":")):
                            self.fault("%s:%d" % (rel, first + i), "%s does not exist" % word)
        for n, text in self.paragraphs(prose):
            for span in re.findall(r"`([^`]+)`", text):
                self.check_command("%s:%d" % (rel, n), span)

    # ---- examples --------------------------------------------------------------------

    def run_examples(self, page, blocks):
        examples = [(first, lines) for info, first, lines in blocks if info.split() == ["sh", "example"]]
        if not examples:
            return
        rel = os.path.relpath(page, self.source)
        with tempfile.TemporaryDirectory(prefix="brevan-docs-") as work:
            # The checkout's folders seen from the temporary one, so that paths as the pages
            # write them (from the repository root) resolve; outputs land in the temporary one.
            for d in self.topdirs:
                os.symlink(os.path.join(self.source, d), os.path.join(work, d))
            os.symlink(self.bindir, os.path.join(work, "build"))
            env = dict(os.environ, PATH=self.bindir + os.pathsep + os.environ.get("PATH", ""))
            for first, lines in examples:
                script = "set -euo pipefail\n" + "\n".join(lines) + "\n"
                try:
                    run = subprocess.run(["bash", "-c", script], cwd=work, env=env, text=True,
                                         stdin=subprocess.DEVNULL, capture_output=True,
                                         timeout=CEILING)
                except subprocess.TimeoutExpired:
                    self.fault("%s:%d" % (rel, first), "the example did not end within %d s" % CEILING)
                    continue
                if run.returncode != 0:
                    said = (run.stderr.strip() or run.stdout.strip()).split("\n")[0]
                    self.fault("%s:%d" % (rel, first),
                               "the example exited with %d: %s" % (run.returncode, said))

    # ---- the CI's command ------------------------------------------------------------

    def check_ci(self, readme_blocks):
        ci = os.path.join(self.source, ".ci", "run")
        if not os.path.exists(ci):
            return
        with open(ci, encoding="utf-8") as f:
            commands = [l.strip() for l in f if l.strip() and not l.startswith("#")
                        and not re.match(r"^(set|cd)\b", l.strip())]
        readme = {re.sub(r"\s+#.*", "", l).strip()
                  for info, _, lines in readme_blocks if info.split()[:1] == ["sh"]
                  for l in lines}
        for c in commands:
            if c not in readme:
                self.fault(".ci/run", "runs %s, which is not one of the README's commands" % c)

    def run(self, examples):
        cache = {}

        def headings_of(file):
            if file not in cache:
                cache[file] = self.slugs(self.split(file)[2])
            return cache[file]

        for page in self.pages():
            prose, blocks, headings = self.split(page)
            cache[page] = self.slugs(headings)
            self.check_links(page, prose, headings_of)
            self.check_commands(page, prose, blocks)
            if examples:
                self.run_examples(page, blocks)
            if os.path.relpath(page, self.source) == "README.md":
                self.check_ci(blocks)
        return self.faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--source", required=True, help="the checkout")
    parser.add_argument("--bin", required=True, help="the folder of the built programs")
    parser.add_argument("--no-examples", action="store_true", help="do not run the examples")
    parser.add_argument("--exclude", action="append", default=[],
                        help="a folder of the checkout whose pages are not read (a fixture)")
    args = parser.parse_args()
    checker = Checker(args.source, args.bin, args.exclude)
    faults = checker.run(not args.no_examples)
    for f in faults:
        print(f)
    pages = len(checker.pages())
    if faults:
        print("docs: %d fault(s) in %d page(s)" % (len(faults), pages))
        return 1
    print("docs: %d pages true" % pages)
    return 0


if __name__ == "__main__":
    sys.exit(main())
