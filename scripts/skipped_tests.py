#!/usr/bin/env python3
"""Counts the tests that skipped in ctest's JUnit reports (ctest --output-junit FILE) and says why, for
the test command's last line. A test skipped for want of the noise-suppression models says "built
without the ..." (its GTEST_SKIP message); the others are counted apart. Prints nothing when nothing
skipped, else one sentence starting with "; ".

Usage: scripts/skipped_tests.py [--missing FILE] REPORT.xml...
FILE is the build's models/MISSING (cmake/models.cmake), which says which models are missing and why."""

import argparse
import os
import sys
import xml.etree.ElementTree as ElementTree

MODELS = "built without the "


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--missing")
    parser.add_argument("reports", nargs="+")
    args = parser.parse_args()
    models = 0
    others = []
    for report in args.reports:
        if not os.path.exists(report):
            continue
        for case in ElementTree.parse(report).getroot().iter("testcase"):
            if case.find("skipped") is None:
                continue
            output = case.findtext("system-out") or ""
            if MODELS in output:
                models += 1
            else:
                others.append(case.get("name"))
    parts = []
    if models:
        why = "this build has no noise-suppression models"
        if args.missing and os.path.exists(args.missing):
            with open(args.missing) as f:
                why = f.read().strip()
        parts.append("%d test%s skipped, built without models (%s)" % (models, "" if models == 1 else "s", why))
    if others:
        parts.append("%d skipped for other reasons (%s)" % (len(others), ", ".join(others)))
    if parts:
        sys.stdout.write("; " + "; ".join(parts))
    return 0


if __name__ == "__main__":
    sys.exit(main())
