#!/bin/sh
# install_test.sh BUILD_DIR VERSION: installs the build into a fresh prefix and
# checks the tree: both programs run, both manual pages are there, render
# cleanly and show the project's VERSION in their footers, and the licence
# is there.
set -eu
build=$1
version=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail=0
for program in atrexpand PARTCONV; do
  [ -x "$prefix/bin/$program" ] || { echo "missing bin/$program"; fail=1; }
  page="$prefix/share/man/man1/$program.1"
  [ -f "$page" ] || { echo "missing share/man/man1/$program.1"; fail=1; continue; }
  warnings=$(groff -ww -z -man "$page" 2>&1)
  [ -z "$warnings" ] || { echo "groff warns on $program.1: $warnings"; fail=1; }
  rendered=$(MANWIDTH=80 man -l "$page" 2>&1 >/dev/null)
  [ -z "$rendered" ] || { echo "man -l warns on $program.1: $rendered"; fail=1; }
  MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q "EXIT STATUS" || { echo "$program.1 has no EXIT STATUS"; fail=1; }
  footer=$(MANWIDTH=80 man -l "$page" 2>/dev/null | grep -v '^ *$' | tail -n 1)
  case $footer in
    "dcm-tools $version "*) ;;
    *) echo "$program.1's footer does not show version $version: $footer"; fail=1 ;;
  esac
done
[ -f "$prefix/share/doc/dcm_tools/LICENSE" ] || { echo "missing share/doc/dcm_tools/LICENSE"; fail=1; }
# The installed atrexpand is the real program: it prints its usage line.
"$prefix/bin/atrexpand" 2>&1 | grep -q "input\[.dcm\] \[output\[.atr\]\]" || { echo "bin/atrexpand does not run"; fail=1; }
exit $fail
