#!/usr/bin/env bash
# Compiles units made by headunit with the Free Pascal compiler, in each of
# its language modes that take a plain unit, and checks that a program using
# kopf sees the input's first 99 bytes and the complement of the 100th.
# (The two ISO modes have no units at all.) With IMAGETOOLS_RUNNER set,
# headunit starts through it (an emulator of the target's CPU).
set -eu
headunit=$1 sample=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

cat > show.pas <<'PAS'
program show;
uses rom;
var i: integer;
begin
  writeln(low(kopf), ' ', high(kopf));
  for i := 0 to 99 do writeln(kopf[i]);
end.
PAS

# What the program must print for the input in file $1.
expected() {
  echo "0 99"
  head -c 100 "$1" | od -An -v -tu1 -w1 | awk '{ v[n++] = $1 }
    END { for (i = 0; i < 100; i++) { b = i < n ? v[i] : 0; print (i < 99 ? b : 255 - b) } }'
}

failed=0
for input in "$sample" /dev/null; do
  ${IMAGETOOLS_RUNNER:-} "$headunit" "$input" rom
  expected "$input" > want
  for mode in fpc objfpc delphi tp macpas delphiunicode; do
    rm -f ./*.o ./*.ppu show
    if ! fpc -M"$mode" -v0 show.pas > log 2>&1; then
      echo "FAIL: $input in mode $mode does not compile:"; cat log; failed=1; continue
    fi
    if ./show | tr -d '\r' | cmp -s - want; then
      echo "ok: $input in mode $mode"
    else
      echo "FAIL: $input in mode $mode gives other values"; failed=1
    fi
  done
done
exit $failed
