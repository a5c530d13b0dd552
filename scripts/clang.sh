# Sourced by the sanitizer scripts: sets CC and CXX to the newest clang present (std::expected with
# Debian's libstdc++ needs clang 19, clang-19 in the dependency list), points ASan and UBSan at the
# llvm-symbolizer of that same version (clang's runtime looks only beside its own LLVM, and an older
# symbolizer may not read a newer compiler's debug information), and defines
# `configure_sanitized BUILD_DIR`: the one clang + ASan + UBSan build that the sanitizer tests and the
# fuzz targets share.
CC=clang CXX=clang++
for v in 19 18 17; do
  if command -v "clang++-$v" >/dev/null; then CC="clang-$v" CXX="clang++-$v"; break; fi
done
export CC CXX
llvm_bin=$("$CXX" -print-prog-name=llvm-symbolizer 2>/dev/null || true)
if [ ! -x "$llvm_bin" ]; then
  llvm_bin=$(dirname "$(readlink -f "$(command -v "$CXX")")")/llvm-symbolizer
fi
if [ -x "$llvm_bin" ]; then
  export ASAN_SYMBOLIZER_PATH=$llvm_bin UBSAN_SYMBOLIZER_PATH=$llvm_bin
fi
unset llvm_bin

# The fuzzer-no-link instrumentation is harmless in the tests, so one configuration serves both.
# clang's warnings differ from the shipped compiler's; the warning-free build is the main one.
configure_sanitized() {
  bash scripts/configure.sh "$1" -DDOVRIN_WERROR=OFF -DDOVRIN_SANITIZE=ON -DDOVRIN_FUZZ=ON -DDOVRIN_BENCH=OFF
}
