# Finds the build tree of the command being run (the first directory above
# it that holds a CMakeCache.txt), so later hooks can find the simulator's
# programs there. SIM_BUILD_DIR set by the caller wins.
if [ -z "${SIM_BUILD_DIR:-}" ] && [ $# -gt 0 ]; then
  sim_cmd=$(command -v "$1" 2>/dev/null || true)
  if [ -n "$sim_cmd" ] && [ -e "$sim_cmd" ]; then
    sim_dir=$(cd "$(dirname "$sim_cmd")" && pwd)
    while [ "$sim_dir" != / ]; do
      if [ -f "$sim_dir/CMakeCache.txt" ]; then
        export SIM_BUILD_DIR=$sim_dir
        break
      fi
      sim_dir=$(dirname "$sim_dir")
    done
  fi
  unset sim_cmd sim_dir
fi
