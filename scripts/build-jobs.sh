#!/usr/bin/env bash
# Prints how many compile jobs this machine can run at once: one a core, but no more than one for every
# 2.5 GiB of available memory. Most translation units take 1 to 1.8 GiB, the shell's two programs up to
# 3 GiB, and a build that runs out of memory fails with its compiler killed. Usage: jobs=$(bash scripts/build-jobs.sh)
set -euo pipefail
cores=$(nproc)
avail_kib=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo)
by_memory=$((avail_kib * 2 / (5 * 1024 * 1024)))
jobs=$((by_memory < cores ? by_memory : cores))
echo $((jobs < 1 ? 1 : jobs))
