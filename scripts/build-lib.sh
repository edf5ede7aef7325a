# Sourced by scripts/test and scripts/sim, with $top set: the build trees
# they share and how a tree is configured and built.

# The release tree lies outside the checkout (the sandbox must keep such a
# tree reachable), one per checkout.
release_tree=${TMPDIR:-/tmp}/bmc-build-$(printf '%s' "$top" | md5sum | cut -c1-8)/release

# Configures DIR with ARGS and builds TARGET (all: every target) into LOG;
# with --progress, also prints the build tool's progress lines ("[n/m] ...")
# as they come. On failure prints the end of LOG and "=== NAME: build FAILED".
build_tree() { # [--progress] NAME DIR TARGET LOG ARGS...
  local progress=0
  if [ "$1" = --progress ]; then
    progress=1
    shift
  fi
  local name=$1 dir=$2 target=$3 log=$4
  shift 4
  local built=0
  if cmake -S "$top" -B "$dir" -G Ninja "$@" >"$log" 2>&1; then
    if [ "$progress" = 1 ]; then
      cmake --build "$dir" -j "$(nproc)" --target "$target" 2>&1 | tee -a "$log" |
        { grep --line-buffered -E '^\[[0-9]+/[0-9]+\] ' || true; }
      [ "${PIPESTATUS[0]}" != 0 ] || built=1
    elif cmake --build "$dir" -j "$(nproc)" --target "$target" >>"$log" 2>&1; then
      built=1
    fi
  fi
  if [ "$built" = 0 ]; then
    tail -n 60 "$log"
    echo "=== $name: build FAILED"
    return 1
  fi
}
