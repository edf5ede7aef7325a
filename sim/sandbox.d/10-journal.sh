# Journal capture: a stand-in for journald on "/run/systemd/journal/socket"
# that appends every entry to /run/systemd/journal/entries.jsonl.
# Program: SIM_JOURNAL_CAPTURE, else sim/journal/journal-capture of the
# build tree; without it the sandbox runs without a journal.
sim_journal=${SIM_JOURNAL_CAPTURE:-${SIM_BUILD_DIR:+$SIM_BUILD_DIR/sim/journal/journal-capture}}
if [ -n "$sim_journal" ] && [ -x "$sim_journal" ]; then
  export SIM_JOURNAL_ENTRIES=/run/systemd/journal/entries.jsonl
  : > "$SIM_JOURNAL_ENTRIES"
  "$sim_journal" /run/systemd/journal/socket "$SIM_JOURNAL_ENTRIES" \
    </dev/null >/run/systemd/journal/capture.log 2>&1 &
  for _ in $(seq 250); do
    [ -S /run/systemd/journal/socket ] && break
    sleep 0.02
  done
  if [ ! -S /run/systemd/journal/socket ]; then
    echo "sandbox: journal capture did not start:" >&2
    cat /run/systemd/journal/capture.log >&2
    exit 1
  fi
elif [ -n "${SIM_JOURNAL_CAPTURE:-}" ]; then
  echo "sandbox: SIM_JOURNAL_CAPTURE=$SIM_JOURNAL_CAPTURE is not executable" >&2
  exit 1
fi
unset sim_journal
