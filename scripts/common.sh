# Sourced by the scripts in this folder, from the project's root.

# configure DIR [CMAKE ARGS ...]: configures DIR with Ninja. A folder that
# another generator made (a plain `cmake -S . -B build` without -G uses the
# system's default one), or another C++ compiler than a -DCMAKE_CXX_COMPILER
# among the arguments names, is configured afresh instead of being refused
# or half reset.
configure() {
  local dir=$1 arg compiler=""
  shift
  for arg in "$@"; do
    case $arg in -DCMAKE_CXX_COMPILER=*) compiler=${arg#*=} ;; esac
  done
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$dir/CMakeCache.txt"; then
    echo "$dir: made by another generator, configured afresh"
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  fi
  if [ -n "$compiler" ] && [ -f "$dir/CMakeCache.txt" ]; then
    local cached
    cached=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$dir/CMakeCache.txt")
    if [ "${cached##*/}" != "${compiler##*/}" ]; then
      echo "$dir: made with ${cached:-another compiler}, configured afresh with $compiler"
      rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
    fi
  fi
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
}

# run_tests DIR [CTEST ARGS ...]: runs DIR's tests, then names every skipped
# test with the reason it gave (ctest itself shows only that it skipped).
# Returns ctest's status.
run_tests() {
  local dir=$1 status=0
  shift
  ctest --test-dir "$dir" -j"$(nproc)" --output-on-failure --no-label-summary "$@" || status=$?
  local log=$dir/Testing/Temporary/LastTest.log
  [ -f "$log" ] && awk '
    /^[0-9]+\/[0-9]+ Testing: / { name = substr($0, index($0, "Testing: ") + 9); reason = ""; inside = 0; next }
    /^\[  SKIPPED \] / && inside { print "  " name ": " (reason == "" ? "(no reason given)" : reason); inside = 0; next }
    inside { reason = reason (reason == "" ? "" : " ") $0; next }
    /: Skipped$/ { if (!shown++) print "Skipped tests and their reasons:"; inside = 1 }
  ' "$log"
  return $status
}
