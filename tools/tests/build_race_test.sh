#!/usr/bin/env bash
# vs_build compiles again an object whose compile read a header that a merge rewrote while it ran:
# the object ends after the rewrite, so by the times alone it looks up to date.
set -euo pipefail
source "$(dirname "$0")/../setup.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$work/src
mkdir -p "$src"
cd "$src"
echo 'inline constexpr int kValue = 1;' > value.h
printf '#include <cstdio>\n#include "value.h"\nint main() { std::printf("%%d\\n", kValue); }\n' > main.cpp
printf 'cmake_minimum_required(VERSION 3.16)\nproject(race CXX)\nadd_executable(race main.cpp)\n' > CMakeLists.txt
# The compiler's launcher: the first compile reads the old header; the header is rewritten as the
# compile runs on, and the object is written after it.
cat > "$work/launch.sh" <<'LAUNCH'
#!/usr/bin/env bash
"$@" || exit
out=""
while [ $# -gt 0 ]; do [ "$1" = -o ] && out=$2; shift; done
[ -e "$RACE_SRC/rewritten" ] && exit 0
touch "$RACE_SRC/rewritten"
echo 'inline constexpr int kValue = 2;' > "$RACE_SRC/value.h"
sleep 0.05
touch "$out"
LAUNCH
chmod +x "$work/launch.sh"
git init -q && git add value.h main.cpp CMakeLists.txt
cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_CXX_COMPILER_LAUNCHER="$work/launch.sh" >/dev/null
RACE_SRC=$src vs_build "$work/build" >/dev/null
got=$("$work/build/race")
if [ "$got" != 2 ]; then
  echo "the program holds the header as it was before the rewrite ($got)"
  exit 1
fi
