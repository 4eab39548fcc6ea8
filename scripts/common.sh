# Sourced by the scripts in this folder, from the project's root.

# configure DIR [CMAKE ARGS ...]: configures DIR with Ninja. A folder that
# another generator made (as the install commands of older READMEs did with
# build/) is configured afresh instead of being refused.
configure() {
  local dir=$1
  shift
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$dir/CMakeCache.txt"; then
    echo "$dir: made by another generator, configured afresh"
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  fi
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
}
