# Helpers of a scenario part; sourced by sim/scenario in the part's own
# shell before the part. A part checks what it shows: `fail` marks it failed
# and goes on, `die` marks it failed and ends it. Whatever the part started
# with `part_start` is stopped when it ends, and its directory `$part_tmp`
# goes.

part_failed=0
part_pids=()

# Programs not built here (snmpd, getent) load the libraries of a sanitizer
# build only with the sanitizers' run-time loaded first:
# `env "${foreign_env[@]}" PROGRAM`.
foreign_env=()
if grep -qx 'SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
  part_cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
  foreign_env=("LD_PRELOAD=$("$part_cxx" -print-file-name=libasan.so):$("$part_cxx" -print-file-name=libubsan.so):$("$part_cxx" -print-file-name=libstdc++.so.6)"
               ASAN_OPTIONS=detect_leaks=0)
fi
part_line=
part_cmd=

fail() { # WHY: the part shows something else than it demonstrates
  echo "FAILED: $*"
  part_failed=1
}

die() { # WHY: the part cannot go on
  fail "$@"
  part_said=1
  exit 1
}

ran() { # COMPONENT...: these components ran in this part
  printf '%s\n' "$@" >>"$part_result.ran"
}

# The command that ended the part by failing (set -e), for its report.
part_err() {
  part_line=$1 part_cmd=$2
}

part_end() {
  local rc=$? pid i
  if [ "$rc" -ne 0 ] && [ -z "${part_said:-}" ]; then
    fail "stopped at line ${part_line:-?} of $(basename "$part"): ${part_cmd:-?} (exit status $rc)"
  fi
  for ((i = ${#part_pids[@]} - 1; i >= 0; i--)); do
    pid=${part_pids[i]}
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$part_tmp"
  if [ "$rc" -ne 0 ] || [ "$part_failed" != 0 ]; then
    exit 1
  fi
  exit 0
}

part_start() { # NAME COMMAND...: runs COMMAND in the background until the part
  # ends; output in $part_tmp/NAME.out, process id in part_pid.
  local name=$1
  shift
  "$@" </dev/null >"$part_tmp/$name.out" 2>&1 &
  part_pid=$!
  part_pids+=("$part_pid")
}

# Ends the part with WHY and what became of the process NAME of part_start:
# its exit status, or that it still runs, and what it printed (or wrote to
# LOG). Called in the part's own shell (not in $(...)), which alone can wait
# for the process.
die_of() { # NAME PID WHY [LOG]
  local state out
  if kill -0 "$2" 2>/dev/null; then
    state="$1 is still running"
  else
    local rc=0
    wait "$2" 2>/dev/null || rc=$?
    state="$1 ended with exit status $rc"
  fi
  out=$(cat "${4:-$part_tmp/$1.out}" 2>/dev/null) || true
  if [ -n "$out" ]; then
    die "$3: $state; it printed:"$'\n'"$out"
  fi
  die "$3: $state and printed nothing"
}

part_stop() { # PID: stops a process of part_start before the part ends
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

wait_until() { # SECONDS COMMAND...: true once COMMAND is, false after SECONDS
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.05
  done
}

same_output() { # EXPECTED COMMAND...: COMMAND prints EXPECTED
  [ "$("${@:2}")" = "$1" ]
}

expect() { # WHAT EXPECTED ACTUAL
  [ "$2" = "$3" ] || fail "$1: expected $(printf '%q' "$2"), got $(printf '%q' "$3")"
}

# Waits up to SECONDS until COMMAND prints EXPECTED; fails when it does not.
expect_soon() { # SECONDS WHAT EXPECTED COMMAND...
  local seconds=$1 what=$2 expected=$3
  shift 3
  wait_until "$seconds" same_output "$expected" "$@" || expect "$what" "$expected" "$("$@")"
}

owned() { # NAME: true when NAME has an owner on the bus
  dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}

count_lines() { # PATTERN FILE: lines of FILE with PATTERN (0 without FILE)
  local c
  c=$(grep -c -- "$1" "$2" 2>/dev/null) || true
  echo "${c:-0}"
}

# Fake platform services of this part from FIXTURE (sim/fixtures/NAME);
# call log $part_tmp/fake-services.log. Process id in fake_pid.
fake_services() { # FIXTURE [NAME]
  local fake=$build/sim/fake-services/fake-services name=${2:-fake-services}
  [ -x "$fake" ] || die "no fake services program: $fake"
  rm -f "$part_tmp/$name.ready"
  part_start "$name" "$fake" --fixture "$here/fixtures/$1" --log "$part_tmp/$name.log" \
    --ready "$part_tmp/$name.ready"
  fake_pid=$part_pid
  wait_until 60 fake_ready "$part_tmp/$name.ready" "$fake_pid" || true
  if [ ! -e "$part_tmp/$name.ready" ]; then
    die_of "$name" "$fake_pid" "fake services ($1) did not start"
  fi
}

fake_ready() { # READY-FILE PID: ready, or ended without
  [ -e "$1" ] || ! kill -0 "$2" 2>/dev/null
}
