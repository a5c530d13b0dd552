#!/usr/bin/env bash
# Configures BUILD_DIR the one way every script builds (RelWithDebInfo, warnings as errors), with any
# extra CMake arguments, unless it is already configured with exactly these settings: after that,
# Ninja reruns CMake itself when a CMakeLists.txt changes. The noise-suppression models are gathered
# while CMake configures (cmake/models.cmake), so a change of DOVRIN_MODELS_DIR or DOVRIN_MODELS_URL
# in the environment configures again. Usage: scripts/configure.sh BUILD_DIR [ARG...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${1:?usage: scripts/configure.sh BUILD_DIR [ARG...]}
shift
args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOVRIN_WERROR=ON "$@")
stamp="$build/configure.stamp"
wanted=$(printf '%s\n' "CC=${CC:-}" "CXX=${CXX:-}" "DOVRIN_MODELS_DIR=${DOVRIN_MODELS_DIR:-}" \
  "DOVRIN_MODELS_URL=${DOVRIN_MODELS_URL:-}" "${args[@]}")
if [ -f "$build/build.ninja" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$wanted" ]; then
  exit 0
fi
rm -f "$stamp"
cmake -S . -B "$build" "${args[@]}"
printf '%s\n' "$wanted" >"$stamp"
