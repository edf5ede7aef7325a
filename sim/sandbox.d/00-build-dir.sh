# Finds the build tree, so later hooks can find the simulator's programs
# there: the first directory above the command that holds a CMakeCache.txt,
# else an argument that is such a directory (sim/scenario BUILD). SIM_BUILD_DIR
# set by the caller wins.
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
  if [ -z "${SIM_BUILD_DIR:-}" ]; then
    for sim_arg in "$@"; do
      if [ -d "$sim_arg" ] && [ -f "$sim_arg/CMakeCache.txt" ]; then
        SIM_BUILD_DIR=$(cd "$sim_arg" && pwd)
        export SIM_BUILD_DIR
        break
      fi
    done
  fi
  unset sim_cmd sim_dir sim_arg
fi
