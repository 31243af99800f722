#!/usr/bin/env bash
# The README's Makefile example, as it stands there, run with make alone
# over two inputs, with this build's programs found each way the Makefile
# takes them: on PATH, named on make's command line, and by pkg-config in
# this build installed. Each time every input's unit, image and reversed
# file appear and a second make has nothing to do; with the programs on
# PATH, touching an input makes its three outputs again and touching a
# program exactly the outputs that its rule makes. Then the README's
# pkg-config and make commands, run as written against that install (its
# prefix for the README's /opt/imagetools), each giving what its comment
# says it gives. Last, a program that pkg-config's file names but that is
# not there stops make, named.
#   readme_make.sh <README.md> <directory of the programs> <build> <tool>...
# The example names its tools by hand (a rule and a variable each); a tool
# of the list it makes nothing of is left out, saying so.
set -eu
readme=$(realpath "$1") programs=$(realpath "$2") build=$(realpath "$3")
shift 3
command -v make >/dev/null || { echo "make is not installed (Debian: make)"; exit 77; }
make=$(command -v make)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
sed -n '/^```make$/,/^```$/p' "$readme" | sed '1d;$d' > "$work/Makefile"
[ -s "$work/Makefile" ] || fail "no Makefile example in $readme"
# The tools the example makes something of: a rule has the program as a
# prerequisite (build/%.<ext>: src/%.bin $(<tool>)).
tools=""
for tool in "$@"; do
  if grep -q "^build/%\.[a-z]*: src/%\.bin \$($tool)\$" "$work/Makefile"; then
    tools="$tools $tool"
  else
    echo "left out: the README's Makefile makes nothing with $tool"
  fi
done
[ -n "$tools" ] || fail "the README's Makefile makes nothing with any tool"
# The programs are copies, so that touching one leaves the build alone.
mkdir "$work/bin" "$work/src"
for tool in $tools; do cp -p "$programs/$tool" "$work/bin/"; done
printf 'abc' > "$work/src/a.bin"
printf 'hello' > "$work/src/b.bin"
cd "$work"

# The outputs are right and make, with PATH $2 and the arguments after it,
# has nothing more to do.
outputs_right() {
  for name in a b; do
    grep -q "^unit $name;" "build/$name.pas" || fail "$1: build/$name.pas is not unit $name"
    [ "$(stat -c %s "build/$name.ram")" = 32768 ] || fail "$1: build/$name.ram is not 32768 bytes"
  done
  [ "$(cat build/a.rev)" = cba ] && [ "$(cat build/b.rev)" = olleh ] || fail "$1: a reversed file is wrong"
  PATH=$2 "$make" -q "${@:3}" || fail "$1: a second make would do something"
}
# The outputs whose modification time changed since the times in $1.
times() { stat -c '%n %.9Y' build/*; }
remade() { { times | diff "$1" - || true; } | sed -n 's/^> \([^ ]*\) .*/\1/p' | sort | tr '\n' ' ' | sed 's/ $//'; }
remakes() {
  local touched=$1 wanted=$2
  times > before
  sleep 0.01
  touch "$touched"
  PATH=$work/bin:$PATH "$make" -s
  [ "$(remade before)" = "$wanted" ] || fail "touching $touched made '$(remade before)', not '$wanted'"
  echo "  touched $touched: made $wanted"
}

echo "the programs on PATH:"
PATH=$work/bin:$PATH "$make" -s
outputs_right "on PATH" "$work/bin:$PATH"
echo "  the units, images and reversed files of src/a.bin and src/b.bin; a second make has nothing to do"
remakes src/a.bin "build/a.pas build/a.ram build/a.rev"
for tool in $tools; do
  # The outputs of the rule whose prerequisite is the program: build/%.<ext>.
  ext=$(sed -n "s|^build/%\.\([a-z]*\): src/%\.bin \$($tool)\$|\1|p" Makefile)
  [ -n "$ext" ] || fail "no rule in the Makefile has \$($tool) as a prerequisite"
  remakes "bin/$tool" "build/a.$ext build/b.$ext"
done

# A PATH that holds no imagetools program, whatever is installed here.
mkdir path
for program in mkdir pkg-config make; do
  ! command -v "$program" >/dev/null || ln -s "$(command -v "$program")" path/
done

echo "the programs named on make's command line:"
named=()
for tool in $tools; do named+=("$(echo "$tool" | tr a-z A-Z)=$work/bin/$tool"); done
rm -rf build
PATH=$work/path "$make" -s "${named[@]}"
outputs_right "named" "$work/path" "${named[@]}"
echo "  ${named[*]}: the same outputs; a second make has nothing to do"

command -v pkg-config >/dev/null || { echo "pkg-config is not installed (Debian: pkg-config)"; exit 77; }
[ -f "$build/cmake_install.cmake" ] || { echo "this build installs nothing: no pkg-config file to find"; exit 77; }
cmake --install "$build" --prefix "$work/prefix" >/dev/null
export PKG_CONFIG_PATH=$work/prefix/share/pkgconfig
echo "the programs found by pkg-config (PKG_CONFIG_PATH=$PKG_CONFIG_PATH):"
rm -rf build
PATH=$work/path "$make" -s
outputs_right "pkg-config's" "$work/path"
for tool in $tools; do
  found=$(pkg-config --variable="$tool" imagetools)
  [ "$(realpath "$found")" = "$work/prefix/bin/$tool" ] || fail "pkg-config's $tool is $found"
  PATH=$work/path "$make" -n -B | grep -q "^$found " || fail "make does not run pkg-config's $tool, $found"
  echo "  $tool: $found"
done

# The README's pkg-config and make commands (its sh blocks under "###
# pkg-config" and "### Make"), with this install's prefix for
# /opt/imagetools, where the README installs. A comment that names a
# version or a path is what the command must print.
block() { sed -n "/^### $1\$/,/^### /p" "$readme" | sed -n '/^```sh$/,/^```$/p' | sed '1d;$d'; }
commands=$( { block pkg-config; block Make; } | sed "s|/opt/imagetools|$work/prefix|g")
[ -n "$commands" ] || fail "no pkg-config or make commands in $readme"
echo "the README's pkg-config and make commands:"
rm -rf build
while IFS= read -r line; do
  command=$(printf '%s' "$line" | sed 's/ *#.*//')
  said=$(printf '%s' "$line" | sed -n 's/^[^#]*# *\([0-9][0-9.]*\|\/[^ ]*\)$/\1/p')
  [ -n "$command" ] || continue
  case $command in
    export\ *) eval "$command" ;;  # for the commands after it
    *)
      got=$(PATH=$work/path eval "$command") || fail "'$command' failed"
      [ -z "$said" ] || [ "$got" = "$said" ] || fail "'$command' printed '$got', not '$said'"
      case $command in
        make*) outputs_right "'$command'" "$work/path" ${command#make} ;;
      esac ;;
  esac
  echo "  $command${said:+: $said}"
done <<< "$commands"

# pkg-config's file naming a program that is not there (removed since):
# make stops before it runs anything, naming the tool.
set -- $tools
missing=$1
rm "$work/prefix/bin/$missing"
rm -rf build
! PATH=$work/path "$make" -s > log 2>&1 || fail "make went on without $missing"
grep -q "$missing: not found" log && ! grep -q "No rule" log ||
  { cat log; fail "without $missing, make did not say so"; }
[ ! -e build ] || fail "without $missing, make made something"
echo "  $missing removed from the prefix: $(cat log)"
echo "ok: the README's Makefile, with the programs on PATH, named, and found by pkg-config; its pkg-config and make commands"
