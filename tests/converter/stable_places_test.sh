#!/usr/bin/env bash
# stable_places_test.sh SOURCE_DIR PARTCONV CXX_COMPILER GENERATOR MAKE_PROGRAM
#
# The place in PARTCONV's run-time error report belongs to the failed call,
# not to a line of the sources: a copy of converter/ and format/ in which
# every source file of converter/ starts with ten more lines, built on its
# own, reports each failure exactly as PARTCONV built from the sources as
# they are.
set -euo pipefail
source_dir=$1 built=$2 cxx=$3 generator=$4 make_program=$5
work=$(mktemp -d "${TMPDIR:-/tmp}/stable-places.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir "$work/src"
cp -R "$source_dir/converter" "$source_dir/format" "$work/src/"
while IFS= read -r -d '' f; do
  { printf '// Ten lines that move every line below them.\n\n\n\n\n\n\n\n\n\n'; cat "$f"; } >"$f.moved"
  mv "$f.moved" "$f"
done < <(find "$work/src/converter" -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
cat >"$work/src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(moved_converter CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(PROGRAM_LINK_OPTIONS "")
add_subdirectory(converter)
CMAKE
cmake -S "$work/src" -B "$work/build" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_MAKE_PROGRAM="$make_program" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" --target PARTCONV -j2 >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
moved=$work/build/converter/PARTCONV

# Each case: a name, the archive's bytes (printf format), the image's name;
# each ends with a run-time error report.
cases=(
  "archive_missing||none/a.img"
  "image_folder_missing|\xfa\x81\x01\x00\x45|none/a.img"
  "image_on_a_full_device|\xfa\x81\x01\x00\x45|/dev/full"
  "pass_header_cut|\xfa\x81|a.img"
  "raw_body_cut|\xfa\x81\x01\x00\x47\x11\x11|a.img"
  "tail_start_missing|\xfa\x81\x01\x00\x44|a.img"
  "run_fill_value_missing|\xfa\x81\x01\x00\x43\x01\x11\x05|a.img"
  "sector_number_missing|\xfa\x81\x01\x00\xc6\x46|a.img"
)
run_case() {  # program folder archive image: prints the console and the exit code
  local program=$1 dir=$2 archive=$3 image=$4 code=0
  (cd "$dir" && printf '\n' | "$program" "$archive" "$image") >"$dir/console" || code=$?
  cat "$dir/console"
  echo "exit $code"
}
failed=0
for c in "${cases[@]}"; do
  IFS='|' read -r name bytes image <<<"$c"
  for which in built moved; do
    mkdir -p "$work/$name/$which"
    archive=a.dcm
    if [ -n "$bytes" ]; then printf "$bytes" >"$work/$name/$which/a.dcm"; else archive=missing.dcm; fi
  done
  want=$(run_case "$built" "$work/$name/built" "$archive" "$image")
  got=$(run_case "$moved" "$work/$name/moved" "$archive" "$image")
  report=$(printf '%s\n' "$want" | tr -d '\r' | grep -E '^Runtime error [0-9]{3} at [0-9A-F]{4}:[0-9A-F]{4}\.$' || true)
  if [ -z "$report" ]; then
    echo "$name: no run-time error report from $built:"; printf '%s\n' "$want"; failed=1
  elif [ "$want" != "$got" ]; then
    echo "$name: the moved sources report otherwise"
    diff <(printf '%s\n' "$want") <(printf '%s\n' "$got") || true
    failed=1
  else
    echo "$name: $report"
  fi
done
exit $failed
