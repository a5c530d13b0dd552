#!/usr/bin/env python3
"""Counts the structure figures of the native tree, the ones bench/results/structure.txt keeps.

Usage: scripts/structure.py [--rev REV] [--long] [--pairs] [--no-duplicates]
(from anywhere; it reads the checkout it lives in, or with --rev that commit's files, and then leaves
the duplicates figure out: `duplicates` reads only a working tree)

Counted over appcore/ client/ desktop/ proto/ runtime/ tools/ (.h and .cpp as git tracks them):
  is_same_v / get_if arms   occurrences of `is_same_v<` and `get_if<`;
  hand-typed error names    `expecting = "` literals;
  functions over 60 lines   a definition opening at column 0 and ending its opening line with `{`,
                            counted to the matching `}` at column 0; a raw-string constant opening
                            at column 0, counted to the line that closes it; and (`wrapped`) a
                            definition whose signature starts at column 0 and wraps onto indented
                            lines, the last of them ending with `{`, counted from its first line.
                            Namespaces, extern blocks, class/struct/enum/union bodies, initialisers
                            (`= {`) and lambdas are not functions;
  mutual folder pairs       two folders each including a header of the other;
  TRY uses                  occurrences of `TRY(` (its definition left out);
  hand-written forwards     `return std::unexpected(X.error())`, also with X or X.error() moved: an
                            error handed on as it is, which TRY would write.
The duplicates figure is the first line of `duplicates --most 40` over the whole tree; the script
runs it too unless told --no-duplicates. Counts, not timings: the machine's load does not enter.
--long lists the long functions, --pairs the mutual folders.
"""

import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FOLDERS = ["appcore", "client", "desktop", "proto", "runtime", "tools"]
LIMIT = 60
NOT_FUNCTIONS = re.compile(r"^(namespace\b|extern\b|(template\s*<.*>\s*)?(class|struct|enum|union)\b)")
FORWARD = re.compile(r"return std::unexpected\((std::move\()?[A-Za-z_0-9]+(\)\.error\(\)|\.error\(\)\)?)\);")
RAW_OPEN = re.compile(r'R"([^(\s"\\]{0,16})\(')


def sources(rev):
    """The paths counted and their texts: the working tree's files as git tracks them, or REV's."""
    if rev:
        listed = git("ls-tree", "-r", "--name-only", rev, "--", *FOLDERS).split("\n")
    else:
        listed = git("ls-files", "--", *FOLDERS).split("\n")
    paths = sorted(p for p in listed if p.endswith((".h", ".cpp")))
    texts = {}
    for path in paths:
        if rev:
            texts[path] = git("show", f"{rev}:{path}")
        elif os.path.isfile(os.path.join(ROOT, path)):
            with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
                texts[path] = f.read()
    return texts


def git(*args):
    return subprocess.run(["git", "-C", ROOT, *args], check=True, capture_output=True, text=True,
                          errors="replace").stdout


def code_end(line):
    """The line without a trailing // comment, right-stripped."""
    cut = line.find("//")
    return (line[:cut] if cut >= 0 else line).rstrip()


def is_column_zero(line):
    return bool(line) and not line[0].isspace() and not line.startswith(("#", "//", "/*", "*", "}"))


def is_definition_head(text):
    return not NOT_FUNCTIONS.match(text) and not re.search(r"(=|\[[^\]]*\]\s*(\([^)]*\))?)\s*\{$", text)


def closing_brace(lines, start):
    for j in range(start + 1, len(lines)):
        if lines[j].startswith("}"):
            return j
    return None


def long_functions(text):
    """(first line, length, kind) of each long definition in one file, lines counted from 1."""
    lines = text.split("\n")
    found = []
    i = 0
    while i < len(lines):
        line = lines[i]
        if not is_column_zero(line):
            i += 1
            continue
        text = code_end(line)
        raw = RAW_OPEN.search(text)
        if raw:
            close = ")" + raw.group(1) + '"'
            end = next((j for j in range(i + 1, len(lines)) if close in lines[j]), None)
            if close not in text[raw.end():] and end is not None:
                if end - i + 1 > LIMIT:
                    found.append((i + 1, end - i + 1, "raw"))
                i = end + 1
                continue
        if text.endswith("{") and is_definition_head(text):
            end = closing_brace(lines, i)
            if end is not None:
                if end - i + 1 > LIMIT:
                    found.append((i + 1, end - i + 1, "column 0"))
                i = end + 1
                continue
        if "(" in text and not text.endswith((";", "{", "\\")):
            # A signature wrapping onto indented lines, the last one opening the body.
            joined = text
            j = i + 1
            while j < len(lines) and j - i <= 6 and lines[j][:1].isspace():
                part = code_end(lines[j]).strip()
                joined += " " + part
                if part.endswith(";") or part.endswith("}"):
                    break
                if part.endswith("{"):
                    if is_definition_head(joined):
                        end = closing_brace(lines, j)
                        if end is not None and end - i + 1 > LIMIT:
                            found.append((i + 1, end - i + 1, "wrapped"))
                        if end is not None:
                            i = end
                    break
                j += 1
        i += 1
    return found


def include_pairs(files):
    includes = {}
    pattern = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
    for path, text in files.items():
        here = os.path.dirname(path)
        for line in text.split("\n"):
            m = pattern.match(line)
            if not m:
                continue
            there = os.path.dirname(m.group(1))
            if there and there != here and there.split("/")[0] in FOLDERS:
                includes.setdefault(here, set()).add(there)
    return sorted({tuple(sorted((a, b))) for a, outs in includes.items() for b in outs
                   if a in includes.get(b, set())})


def count(files, needle):
    return sum(text.count(needle) for text in files.values())


def main(args):
    rev = args[args.index("--rev") + 1] if "--rev" in args else None
    files = sources(rev)
    longs = [(path, *hit) for path, text in files.items() for hit in long_functions(text)]
    pairs = include_pairs(files)
    print(f"is_same_v arms                {count(files, 'is_same_v<'):6}")
    print(f"get_if arms                   {count(files, 'get_if<'):6}")
    print(f"functions over 60 lines       {len(longs):6}   (wrapped signatures among them: "
          f"{sum(1 for hit in longs if hit[3] == 'wrapped')})")
    print(f"mutual folder pairs           {len(pairs):6}")
    print(f"hand-typed error names        {count(files, 'expecting = ' + chr(34)):6}")
    code = {path: text for path, text in files.items() if path != "runtime/try.h"}
    print(f"TRY uses                      {count(code, 'TRY('):6}")
    print(f"hand-written forwards         {sum(len(FORWARD.findall(t)) for t in code.values()):6}")
    if "--no-duplicates" not in args and not rev:
        first = subprocess.run(["duplicates", "--most", "40", "--seconds", "120"], cwd=ROOT, check=True,
                               capture_output=True, text=True).stdout.split("\n")[0]
        print(f"duplicates                    {first}")
    if "--long" in args:
        for path, line, length, kind in longs:
            print(f"  {path}:{line}  {length} lines ({kind})")
    if "--pairs" in args:
        for a, b in pairs:
            print(f"  {a} <-> {b}")


if __name__ == "__main__":
    main(sys.argv[1:])
