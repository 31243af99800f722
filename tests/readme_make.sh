#!/usr/bin/env bash
# The README's Makefile example, as it stands there, run with make alone
# over two inputs, with this build's programs on PATH: each input's unit,
# image and reversed file appear, and a second make has nothing to do.
#   readme_make.sh <README.md> <directory of the programs>
set -eu
readme=$1 tools=$(realpath "$2")
command -v make >/dev/null || { echo "make is not installed (Debian: make)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed -n '/^```make$/,/^```$/p' "$readme" | sed '1d;$d' > "$work/Makefile"
[ -s "$work/Makefile" ] || { echo "FAIL: no Makefile example in $readme"; exit 1; }
mkdir "$work/src"
printf 'abc' > "$work/src/a.bin"
printf 'hello' > "$work/src/b.bin"
cd "$work"
PATH=$tools:$PATH make -s
for name in a b; do
  grep -q "^unit $name;" "build/$name.pas" || { echo "FAIL: build/$name.pas is not unit $name"; exit 1; }
  [ "$(stat -c %s "build/$name.ram")" = 32768 ] || { echo "FAIL: build/$name.ram is not 32768 bytes"; exit 1; }
done
[ "$(cat build/a.rev)" = cba ] && [ "$(cat build/b.rev)" = olleh ] || { echo "FAIL: a reversed file is wrong"; exit 1; }
PATH=$tools:$PATH make -q || { echo "FAIL: a second make would do something"; exit 1; }
echo "ok: make alone built the units, images and reversed files of src/a.bin and src/b.bin"
