#!/usr/bin/env bash
# What README.md and CONTRIBUTING.md show, checked as it stands there, read
# from the Markdown at test time: the code spans (`...`) and fenced blocks.
#   guide.sh names <source> <build>: every file path, build path, install
#     path, preset, test name and target they show exists (the build's tests
#     and targets, an install of the build in a scratch prefix).
#   guide.sh commands <source> <build>: the commands a suite can run, run as
#     written: the quick start's loop, running one row alone (both ways), the
#     fault builds' examples, and, in a copy of the tree (they build in the
#     tree they lie in), fuzz/run N for a second and bench/run; each is
#     checked to have done what the guide says. The quick start builds the
#     default preset's folder, so it runs only when <build> is it (the
#     suite's own build: nothing is built again); otherwise it is left out,
#     saying so.
# What is left out, and why, is listed below by name; the README's Makefile
# and pkg-config examples are run by readme_make.sh.
set -eu
case $1 in names | commands) ;; *) echo "usage: guide.sh names|commands <source> <build>"; exit 2 ;; esac
mode=$1 source=$(realpath "$2") build=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
docs=("$source/README.md" "$source/CONTRIBUTING.md")

# The code spans outside fenced blocks, one a line: one that wraps is joined
# with a space. The file's name first, tab-separated.
spans() {
  awk '/^```/ { fenced = !fenced; next }
       !fenced { text = text " " $0 }
       END { n = split(text, piece, "`"); for (i = 2; i <= n; i += 2) print FILENAME "\t" piece[i] }' "$1"
}
# The fenced blocks of a language, each line with the file's name.
blocks() {
  awk -v lang="$2" '/^```/ { inside = !inside && $0 == "```" lang; next }
                    inside { print FILENAME "\t" $0 }' "$1"
}
for doc in "${docs[@]}"; do spans "$doc"; done | sed "s|^$source/||" > "$work/spans"
for doc in "${docs[@]}"; do blocks "$doc" sh; done | sed "s|^$source/||" > "$work/sh"

# Spans that look like a name of the tree, a build or an install, but name
# something else, each with why.
left_out_names='
build/rom            headunit'"'"'s example of a unit name with a directory
build/rom.pas        the unit that example writes
frame/os.cc~         a stray file the package check makes, to see it kept out
notes.txt            the same
CMakeCache.txt       a build tree'"'"'s, whichever build
subprojects/imagetools  a Meson project'"'"'s folder, not this tree'"'"'s
host/Release         a consumer'"'"'s build folder
<build>/host-tests   the host test programs that a release or Windows build makes for its suite
<build>/imagetools/host  a consumer'"'"'s build folder: consumer_cross builds one
lib/x86_64-linux-gnu an example of a multiarch library folder
share/lintian/overrides/  the .deb'"'"'s alone: .ci/check-package checks it
NUL                  Windows'"'"' device names, which reach the device
CON                  the same
COM1                 the same
coreutils            Debian packages on every system, which .ci/run never installs
dash                 the same
diffutils            the same
findutils            the same
nm                   programs of the system, named for what they show
nohup                the same
'
left_out() { printf '%s\n' "$left_out_names" | awk -v name="$1" '$1 == name { found = 1 } END { exit !found }'; }

# A name that may hold <placeholders> (and *), as a shell pattern.
as_pattern() { printf '%s' "$1" | sed 's/<[^>]*>/*/g'; }
# Whether a pattern names something under a folder.
exists_under() {
  local dir=$1 pattern
  pattern=$(as_pattern "$2")
  compgen -G "$dir/${pattern%/}" >/dev/null
}

if [ "$mode" = names ]; then
  # The spans, and of each command among them (and in the sh blocks) the
  # program it starts when that is a path (fuzz/run N, build/tests/...).
  { cut -f2 "$work/spans"
    cut -f2 "$work/spans" "$work/sh" | grep ' ' | sed -E 's/^([A-Z_]+=[^ ]* )+//; s/ .*//' | grep / | grep -v '<[^>]*$' || true
  } | sort -u > "$work/names"

  # The build's tests (and their suites), its targets and an install of it.
  ctest --test-dir "$build" -N 2>/dev/null | sed -n 's/^ *Test *#[0-9]*: //p' > "$work/tests"
  sed 's|[./].*||' "$work/tests" | sort -u > "$work/suites"
  cmake --build "$build" --target help 2>/dev/null | sed -n 's/^\.\.\. //p; s/: .*//p' |
    sed 's/ .*//' | sort -u > "$work/targets"
  cmake --install "$build" --prefix "$work/prefix" >/dev/null
  # The words of the tree's own files (the docs aside) and of the install's
  # CMake package: a span that is a plain identifier must be one of them.
  find "$source" \( -name .git -o -name 'build*' \) -prune -o -type f ! -name '*.md' -print0 |
    xargs -0 grep -hoIE '[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)*' > "$work/words.all" || true
  grep -rhoIE '[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)*' "$work/prefix/lib" >> "$work/words.all" || true
  find "$source" \( -name .git -o -name 'build*' \) -prune -o -type f -name '*_fuzzer.cc' -print |
    sed 's|.*/||; s|\.cc$||' >> "$work/words.all"
  sort -u "$work/words.all" > "$work/words"
  [ -s "$work/tests" ] && [ -s "$work/targets" ] || fail "no tests or targets found in $build"

  checked=0
  while IFS= read -r name; do
    case $name in
      *' '* | *'='* | *'('* | '') continue ;;
    esac
    if left_out "$name"; then continue; fi
    case $name in
      # A test of a row table or of the fault matrix, by its full name.
      */Row.*/* | */Matrix.*/*)
        pattern=$(as_pattern "$name")
        grep -qx -- "$(printf '%s' "$pattern" | sed 's/[.[\^$]/\\&/g; s/\*/.*/g')" "$work/tests" ||
          fail "no test is named $name" ;;
      # Another build's folder (a preset's, the bench's): the preset check
      # below holds the preset; this suite builds none of them.
      build-*) ;;
      # The default build's, or any build's (<build>/...).
      build/* | '<build>'/*)
        rest=${name#build/}; rest=${rest#<build>/}
        [ -z "$rest" ] || exists_under "$build" "$rest" || fail "$name is not in the build ($build)" ;;
      # An install's own folders.
      bin/* | share/* | lib/*)
        exists_under "$work/prefix" "$name" || fail "$name is not in an install of the build" ;;
      # The system's (/proc, /dev, /usr ...), or an example's path: no file
      # of this tree.
      /* | ./* | '$'* | @* | '{'*) ;;
      # A file or folder of the tree.
      */* | *.md | *.txt | *.json | LICENSE)
        exists_under "$source" "$name" || fail "no file of the tree is $name" ;;
      # An identifier: a test or its suite, a target, or a name of the code.
      *)
        printf '%s' "$name" | grep -qE '^[A-Za-z_<][A-Za-z0-9_<>:]*$' || continue
        regex="^$(printf '%s' "$name" | sed 's/<[^>]*>/.*/g')\$"
        grep -qE "$regex" "$work/tests" "$work/suites" "$work/targets" "$work/words" ||
          fail "$name is no test, target or name of the code" ;;
    esac
    checked=$((checked + 1))
  done < "$work/names"

  # The example row of a row table (a cpp block that starts as a row) is a
  # row of its tool's table, as it stands there, but for the spaces.
  squeeze() { tr -d ' \n'; }
  for doc in "${docs[@]}"; do blocks "$doc" cpp; done | grep -F "$(printf '\t{.name = ')" | while IFS=$'\t' read -r doc first; do
    row=$(for d in "${docs[@]}"; do blocks "$d" cpp; done | cut -f2 | awk -v first="$first" '$0 == first { on = 1 } on { print } on && /\}\},?$/ { exit }' | squeeze)
    tool=$(printf '%s' "$row" | sed -n 's/.*\.tool="\([a-z0-9_]*\)".*/\1/p')
    squeeze < "$source/$tool/rows.cc" 2>/dev/null | grep -qF -- "${row%,}" ||
      { echo "FAIL: ${doc#$source/}'s example row is no row of ${tool:-a tool}'s table: $row"; touch "$work/row.failed"; }
  done
  [ ! -e "$work/row.failed" ] || failures=$((failures + 1))

  # Every preset named (--preset X) is one of CMakePresets.json.
  for preset in $( { cut -f2 "$work/spans"; cut -f2 "$work/sh"; } | grep -oE -- '--preset [A-Za-z0-9_-]+' | sed 's/.* //' | sort -u); do
    grep -q "\"name\": \"$preset\"" "$source/CMakePresets.json" || fail "no preset is named $preset"
    checked=$((checked + 1))
  done
  [ "$failures" = 0 ] || exit 1
  echo "ok: $checked names the guide shows exist"
  exit 0
fi

# The commands. Those no suite can run, each with why; a span is left out
# when it starts with one of these.
left_out_commands='
bash .ci/run                CI itself: every suite, the fuzzers, the bench and the package check
cmake --workflow --preset   a whole suite (this one, or another build'"'"'s): .ci/run runs each as written
CTEST_PARALLEL_LEVEL=       this suite itself, on every core
ctest --preset default --repeat   this suite itself, again and again
fuzz/run 60                 a minute a fuzzer: .ci/run runs it as written (fuzz/run N is run below, for 1 s)
.ci/check-package           builds and checks the packages: .ci/run runs it
cmake --install build-release   an install into a system prefix
(cd build-release           the release'"'"'s packages: .ci/check-package makes them
(cd build-windows           the same for Windows
cmake --preset release      the release build: the release suite builds it
cmake --build --preset default   the quick start'"'"'s first step, run there
FRAME_FAULT=...             a plan left to the reader (...)
rm -rf build                removes the build the suite runs in
meson setup                 a Meson project'"'"'s own build: consumer_meson builds one
cmake -S . -B b -G Ninja --toolchain toolchain.cmake   a firmware project'"'"'s own build: consumer_firmware builds each so, with Ninja and Makefiles
'
# The README's Makefile and pkg-config examples, which readme_make.sh runs
# against this build installed.
by_readme_make='
make
export PKG_CONFIG_PATH=
pkg-config
'
# The sh blocks' commands run here besides the quick start.
run_here='
bench/run
'
# The commands given as a .ci/run step must stand there as written (a step
# may run inside .ci/check-packager's private TMPDIR).
sed 's|^\.ci/check-packager private-tmp ||' "$source/.ci/run" > "$work/ci_steps"
for command in 'fuzz/run 60' 'bench/run' '.ci/check-package'; do
  if grep -qF -- "$command" "$work/spans" "$work/sh"; then
    grep -qxF -- "$command" "$work/ci_steps" || fail "the guide's '$command' is no step of .ci/run"
  fi
done
for preset in $(cut -f2 "$work/spans" "$work/sh" | grep -oE -- 'cmake --workflow --preset [A-Za-z0-9_-]+' | sed 's/.* //' | sort -u); do
  grep -qxF -- "cmake --workflow --preset $preset" "$work/ci_steps" ||
    fail "the guide's 'cmake --workflow --preset $preset' is no step of .ci/run"
done

default_build=false
[ "$build" = "$(realpath -m "$source/build")" ] && default_build=true
ran=0

# A scratch folder that stands where the commands are run: build is this
# build, samples the tree's.
mkdir "$work/here"
ln -s "$build" "$work/here/build"
ln -s "$source/samples" "$work/here/samples"

# A copy of the tree for ctest --preset default: the presets, and as its
# build the build's lists of tests, whose commands run this build's
# programs; ctest writes its logs into the copy.
mkdir "$work/tree"
cp "$source/CMakePresets.json" "$work/tree/"
(cd "$build" && find . -name CTestTestfile.cmake -o -name DartConfiguration.tcl) |
  while read -r file; do mkdir -p "$work/tree/build/${file%/*}" && cp "$build/$file" "$work/tree/build/$file"; done

# The quick start: the README's first sh block, run in the source tree (it
# writes into the build alone), which must leave each tool's output of the
# sample in the build.
quick=$(grep '^README.md' "$work/sh" | head -n 1 | cut -f2)
if ! $default_build; then
  echo "left out: the quick start builds the default preset's folder, and this build is $build"
elif [ -z "$quick" ]; then
  fail "no quick start (an sh block) in README.md"
else
  rm -f "$build"/boot.*
  status=0
  (cd "$source" && sh -c "$quick") > "$work/quick" 2>&1 || status=$?
  [ "$status" = 0 ] || { cat "$work/quick"; fail "the quick start ended with $status"; }
  for tool in $(cut -d'|' -f1 "$build/tools.list"); do
    compgen -G "$build/boot.$tool*" >/dev/null || fail "the quick start made no build/boot.$tool"
  done
  rm -f "$build"/boot.*
  ran=$((ran + 1))
fi

# The row the guide runs alone, and the commands that run it.
while IFS=$'\t' read -r doc command; do
  case $command in
    build/tests/tools_test\ --gtest_filter=*)
      filter=$(printf '%s' "$command" | sed "s/.*--gtest_filter='\([^']*\)'.*/\1/")
      if [ "${filter%\*}" != "$filter" ]; then
        # Every row of a tool: listed, not run again (the suite runs them).
        (cd "$work/here" && sh -c "$command --gtest_list_tests") > "$work/listed" || fail "$doc: '$command' failed"
        prefix=${filter%%/*}
        awk -v p="$prefix/" '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }' "$work/listed" > "$work/selected"
        [ -s "$work/selected" ] || fail "$doc: '$command' selects no test"
        ! grep -v "^$prefix/" "$work/selected" || fail "$doc: '$command' selects another tool's tests"
      else
        (cd "$work/here" && sh -c "$command") > "$work/out" 2>&1 || { cat "$work/out"; fail "$doc: '$command' failed"; }
        grep -qx '\[==========\] 1 test from 1 test suite ran\..*' "$work/out" && grep -qxF "[       OK ] $filter" <(sed 's/ (.*//' "$work/out") ||
          { cat "$work/out"; fail "$doc: '$command' did not run $filter and only it"; }
      fi
      ran=$((ran + 1)) ;;
    ctest\ --preset\ default\ -R\ *)
      regex=$(printf '%s' "$command" | sed "s/.* -R //; s/^'\(.*\)'\$/\1/")
      name=$(printf '%s' "$regex" | sed 's/^\^//; s/\$$//')
      (cd "$work/tree" && sh -c "$command") > "$work/out" 2>&1 || { cat "$work/out"; fail "$doc: '$command' failed"; }
      grep -q 'tests passed, 0 tests failed out of 1$' "$work/out" && grep -qE "Test +#[0-9]+: $(printf '%s' "$name" | sed 's/[.]/\\./g') \.+ +Passed" "$work/out" ||
        { cat "$work/out"; fail "$doc: '$command' did not run $name and only it"; }
      ran=$((ran + 1)) ;;
    # A fault build by hand, tracing its calls: for every tool.
    FRAME_TRACE=trace\ build/tests/*_faulty\ *)
      for tool in $(cut -d'|' -f1 "$build/tools.list"); do
        one=$(printf '%s' "$command" | sed "s/<[a-z]*>/$tool/g")
        find "$work/here" -maxdepth 1 -type f -delete
        cp "$source/samples/boot.bin" "$work/here/in.bin"
        (cd "$work/here" && sh -c "$one") > "$work/out" 2>&1 || fail "$doc: '$one' ended with $?"
        grep -qE '^[a-z] -?[0-9]+' "$work/here/trace" || fail "$doc: '$one' traced no call"
      done
      ran=$((ran + 1)) ;;
    # A planned fault, w:<nth>:0:<bytes>: the write moves that many bytes and
    # reports no more, so the tool ends with 101 (fewer bytes written).
    FRAME_FAULT=w:*:0:*\ build/tests/*_faulty\ *)
      bytes=$(printf '%s' "$command" | sed 's/^FRAME_FAULT=w:[0-9]*:0:\([0-9]*\) .*/\1/')
      find "$work/here" -maxdepth 1 -type f -delete
      cp "$source/samples/boot.bin" "$work/here/in.bin"
      status=0
      (cd "$work/here" && sh -c "$command") > "$work/out" 2>&1 || status=$?
      [ "$status" = 101 ] && grep -qE '^Runtime error 101 at 0000:[0-9A-F]{4}\.' "$work/out" ||
        fail "$doc: '$command' ended with $status, not 101 and its line"
      output=$(find "$work/here" -maxdepth 1 -type f ! -name in.bin ! -name trace | head -n 1)
      [ -n "$output" ] && [ "$(stat -c %s "$output")" = "$bytes" ] || fail "$doc: '$command' wrote no output of $bytes bytes"
      ran=$((ran + 1)) ;;
  esac
done < <(sort -u "$work/spans" "$work/sh")

# Every command of an sh block is run here (the quick start, the bench), or
# left out above by name, or run by readme_make.sh (the Makefile's and
# pkg-config's).
while IFS=$'\t' read -r doc line; do
  command=$(printf '%s' "$line" | sed 's/ *#.*//')
  [ -n "$command" ] && [ "$command" != "$quick" ] || continue
  printf '%s\n' "$left_out_commands" "$by_readme_make" "$run_here" | awk -v c="$command" '
    { sub(/  +.*/, "") } $0 != "" && index(c, $0) == 1 { found = 1 } END { exit !found }' ||
    fail "$doc: '$command' is neither run by a check nor left out, saying why"
done < "$work/sh"
# A copy of the tree, build folders and .git aside, for the commands that
# build in the tree they lie in.
copy() {
  [ -d "$work/copy" ] && return
  mkdir "$work/copy"
  tar -C "$source" --exclude=.git --exclude-tag-all=CMakeCache.txt -cf - . | tar -C "$work/copy" -xf -
  chmod -R u+w "$work/copy"  # a read-only source gives a read-only copy
}

# The fuzzers, N seconds each, in a copy of the tree (fuzz/run builds
# build-fuzz in the tree it lies in): each fuzzer the fuzz build lists runs
# for that long, and the tree is left as it was.
if grep -qF 'fuzz/run N' "$work/spans"; then
  if ! command -v clang++ >/dev/null || ! compgen -G '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a' >/dev/null; then
    echo "left out: fuzz/run N needs clang and its fuzzer library (Debian: clang, libclang-rt-14-dev)"
  else
    copy
    status=0
    (cd "$work/copy" && fuzz/run 1) > "$work/fuzz" 2>&1 || status=$?
    fuzzers=$(cut -d'|' -f1 "$work/copy/build-fuzz/fuzz/fuzzers.list" 2>/dev/null || true)
    [ "$status" = 0 ] && [ -n "$fuzzers" ] || { tail -n 30 "$work/fuzz"; fail "fuzz/run 1 ended with $status"; }
    for fuzzer in $fuzzers; do
      grep -qx "fuzzing ${fuzzer%_fuzzer} for 1s" "$work/fuzz" || fail "fuzz/run 1 did not run $fuzzer"
    done
    ran=$((ran + 1))
  fi
fi

# The bench, in a copy of the tree (it builds build-release and
# build-bench-glibc there): it passes, and measures every tool of the list.
if grep -qxF 'bench/run' <(cut -f2 "$work/spans" "$work/sh"); then
  missing=""
  for program in valgrind hyperfine musl-gcc python3; do command -v $program >/dev/null || missing="$missing $program"; done
  if [ -n "$missing" ]; then
    # bench/run would install them itself; a test installs nothing.
    echo "left out: bench/run needs$missing (Debian: valgrind, hyperfine, musl-tools, python3)"
  else
    copy
    status=0
    (cd "$work/copy" && bench/run) > "$work/bench" 2>&1 || status=$?
    [ "$status" = 0 ] || { tail -n 30 "$work/bench"; fail "bench/run ended with $status"; }
    for tool in $(cut -d'|' -f1 "$build/tools.list"); do
      grep -qE "^$tool +$tool +[0-9]+ " "$work/bench" || { cat "$work/bench"; fail "bench/run measured no $tool"; }
    done
    ran=$((ran + 1))
  fi
fi

[ "$failures" = 0 ] || exit 1
echo "ok: $ran of the guide's commands ran as written and did what it says"
