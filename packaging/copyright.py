#!/usr/bin/env python3
"""Writes the Debian package's copyright file (machine-readable format 1.0) for what the program holds.

  packaging/copyright.py --page PAGE_DIR [--models MODELS_DIR] OUTPUT

The program itself is GPL-3.0-or-later. Bundled into it are the web page's runtime libraries (the
packages frontend/package-lock.json does not mark as development-only, and any build tool whose own
licence banner the built page in PAGE_DIR/dist carries, such as a stylesheet's base rules; their licence
files come from PAGE_DIR/node_modules, where `npm ci` put them) and, when the build embedded them, the
two noise-
suppression models with their licence files from MODELS_DIR. A bundled package without a licence file,
or with a licence the table below does not know, stops the script: the file must never leave one out.
"""

import argparse
import json
import pathlib
import re
import sys

# The licence names package-lock.json uses, as Debian's copyright format writes them.
DEBIAN_NAMES = {
    "MIT": "Expat",
    "ISC": "ISC",
    "OFL-1.1": "OFL-1.1",
    "Apache-2.0": "Apache-2.0",
    "BSD-3-Clause": "BSD-3-clause",
    "BSD-2-Clause": "BSD-2-clause",
    "0BSD": "0BSD",
}

LICENCE_FILES = ("LICENSE", "LICENSE.md", "LICENSE.txt", "LICENCE", "license", "license.md", "OFL.txt", "COPYING")

PROGRAM = """\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Dovrin
Comment: The program embeds its web page and, where the build had them, its noise-suppression
 models; the paragraphs after the first name what it holds of others' work and under which licence.

Files: *
Copyright: The Dovrin developers
License: GPL-3+
 This program is free software: you can redistribute it and/or modify it under the terms of the GNU
 General Public License as published by the Free Software Foundation, either version 3 of the License,
 or (at your option) any later version.
 .
 This program is distributed in the hope that it will be useful, but WITHOUT ANY WARRANTY; without even
 the implied warranty of MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE. See the GNU General Public
 License for more details.
 .
 On Debian systems, the complete text of the GNU General Public License version 3 can be found in
 /usr/share/common-licenses/GPL-3.
"""

APACHE = """\
License: Apache-2.0
 Licensed under the Apache License, Version 2.0 (the "License"); you may not use this file except in
 compliance with the License. You may obtain a copy of the License at
 http://www.apache.org/licenses/LICENSE-2.0
 .
 On Debian systems, the complete text of the Apache License, Version 2.0 can be found in
 /usr/share/common-licenses/Apache-2.0.
"""


def folded(text: str) -> str:
    """A licence text as the body of a copyright field: each line indented, empty lines as " .\""""
    lines = [line.rstrip() for line in text.strip("\n").splitlines()]
    return "\n".join(f" {line}" if line else " ." for line in lines)


def copyright_lines(text: str) -> list[str]:
    """The holders a licence text names: its lines that start with a copyright notice."""
    found = []
    for line in text.splitlines():
        line = line.strip().lstrip("#").strip()
        if re.match(r"(?i)^copyright\b.*(\d{4}|\(c\)|©|inc\.|authors|contributors)", line):
            line = re.sub(r"(?i)^copyright\s*(\(c\)|©)?\s*", "", line).strip()
            if line and line not in found:
                found.append(line)
    return found


def licence_file(folder: pathlib.Path) -> pathlib.Path:
    for name in LICENCE_FILES:
        if (folder / name).is_file():
            return folder / name
    sys.exit(f"copyright: {folder} has no licence file")


def bannered(dist: pathlib.Path) -> set[str]:
    """The packages whose licence banner ("/*! name vX.Y.Z | ... License") the built page carries."""
    names = set()
    for file in dist.rglob("*"):
        if file.suffix in (".js", ".css") and file.is_file():
            names.update(re.findall(r"/\*! ([@\w./-]+) v\d[^|*]*\|[^*]*License", file.read_text(errors="replace")))
    return names


def page_paragraphs(page: pathlib.Path) -> list[str]:
    lock = json.loads((page / "package-lock.json").read_text())
    in_page = bannered(page / "dist") if (page / "dist").is_dir() else set()
    paragraphs = []
    for path, entry in sorted(lock["packages"].items()):
        if not path:
            continue
        name = path.rsplit("node_modules/", 1)[-1]
        runtime = not entry.get("dev") and not entry.get("devOptional")
        if not runtime and name not in in_page:
            continue
        licence = entry.get("license")
        if licence not in DEBIAN_NAMES:
            sys.exit(f"copyright: {name} {entry.get('version')} has the licence {licence!r}, unknown here")
        text = licence_file(page / path).read_text(errors="replace")
        holders = copyright_lines(text) or [f"The {name} authors"]
        paragraphs.append(
            f"Files: frontend/{path}/*\n"
            f"Copyright: {holders[0]}\n" + "".join(f" {h}\n" for h in holders[1:]) +
            f"Comment: {name} {entry['version']}, bundled into the web page the program embeds.\n"
            f"License: {DEBIAN_NAMES[licence]}\n{folded(text)}\n")
    return paragraphs


def model_paragraphs(models: pathlib.Path) -> tuple[list[str], bool]:
    paragraphs = []
    rnnoise = models / "rnnoise/COPYING"
    if (models / "rnnoise/std.rnnn").is_file() and rnnoise.is_file():
        text = rnnoise.read_text(errors="replace")
        holders = copyright_lines(text)
        paragraphs.append(
            "Files: models/rnnoise/std.rnnn\n"
            f"Copyright: {holders[0]}\n" + "".join(f" {h}\n" for h in holders[1:]) +
            "Comment: The RNNoise default model, embedded into the program.\n"
            f"License: BSD-3-clause\n{folded(text)}\n")
    dfn = models / "deepfilternet3"
    uses_apache = False
    if (dfn / "enc.onnx").is_file() and (dfn / "LICENSE-MIT").is_file():
        text = (dfn / "LICENSE-MIT").read_text(errors="replace")
        holders = copyright_lines(text)
        paragraphs.append(
            "Files: models/deepfilternet3/*\n"
            f"Copyright: {holders[0]}\n" + "".join(f" {h}\n" for h in holders[1:]) +
            "Comment: The DeepFilterNet3 model's three graphs and its configuration, embedded into the\n"
            " program, under either licence.\n"
            "License: Expat or Apache-2.0\n")
        paragraphs.append(f"License: Expat\n{folded(text)}\n")
        uses_apache = True
    return paragraphs, uses_apache


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--page", type=pathlib.Path, required=True)
    parser.add_argument("--models", type=pathlib.Path)
    parser.add_argument("output", type=pathlib.Path)
    args = parser.parse_args()
    paragraphs = [PROGRAM]
    models, uses_apache = model_paragraphs(args.models) if args.models else ([], False)
    paragraphs += page_paragraphs(args.page)
    paragraphs += models
    if uses_apache:
        paragraphs.append(APACHE)
    args.output.write_text("\n".join(paragraphs))


if __name__ == "__main__":
    main()
