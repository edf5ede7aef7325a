# Sourced by scripts/test and scripts/sim, with $top set: the build trees
# they share and how a tree is configured and built.

# The release tree lies outside the checkout (the sandbox must keep such a
# tree reachable), one per checkout.
release_tree=${TMPDIR:-/tmp}/bmc-build-$(printf '%s' "$top" | md5sum | cut -c1-8)/release

# Configures DIR with ARGS and builds TARGET (all: every target) into LOG;
# on failure prints the end of LOG and "=== NAME: build FAILED".
build_tree() { # NAME DIR TARGET LOG ARGS...
  local name=$1 dir=$2 target=$3 log=$4
  shift 4
  if ! cmake -S "$top" -B "$dir" -G Ninja "$@" >"$log" 2>&1 ||
    ! cmake --build "$dir" -j "$(nproc)" --target "$target" >>"$log" 2>&1; then
    tail -n 60 "$log"
    echo "=== $name: build FAILED"
    return 1
  fi
}
