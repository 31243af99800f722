#!/usr/bin/env bash
# The pkg-config file of a build, installed into a prefix of its own: each
# tool's variable names the program the install put in the prefix's bin
# directory, under the name it has there (<tool>.exe on Windows).
#   pkgconfig_programs.sh <build> <scratch directory> <tool>...
set -eu
build=$1 prefix=$2
shift 2
fail() { echo "FAIL: $*"; exit 1; }
command -v pkg-config >/dev/null || { echo "pkg-config is not installed (Debian: pkg-config)"; exit 77; }
rm -rf "$prefix"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
# pkg-config reads the prefix's file alone, and as it stands.
export PKG_CONFIG_LIBDIR=$prefix/share/pkgconfig PKG_CONFIG_PATH=
unset PKG_CONFIG_SYSROOT_DIR
bin=$(realpath "$prefix/bin")
for tool; do
  found=$(pkg-config --variable="$tool" imagetools) || fail "pkg-config does not read $PKG_CONFIG_LIBDIR/imagetools.pc"
  [ -n "$found" ] || fail "imagetools.pc has no variable $tool"
  [ -f "$found" ] && [ "$(dirname "$(realpath "$found")")" = "$bin" ] ||
    fail "imagetools.pc names $tool $found, which is no program the install put in bin ($(ls "$bin" | tr '\n' ' '))"
  echo "$tool: ${found#"$prefix"/}"
done
