# Sourced by the sanitizer scripts: sets CC and CXX to the newest clang present (std::expected with
# Debian's libstdc++ needs clang 19, clang-19 in the dependency list).
CC=clang CXX=clang++
for v in 19 18 17; do
  if command -v "clang++-$v" >/dev/null; then CC="clang-$v" CXX="clang++-$v"; break; fi
done
export CC CXX
