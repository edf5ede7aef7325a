# tamric on the simulated BMC: warning records written into "/tmp/warn-event"
# go to the fake SEL logger, and the critical status LED follows the warning
# summary. A scenario part (sim/scenario): $build, $here, $part_tmp.

warn_summary=$build/sim/warn-summary/warn-summary
warn_log=$part_tmp/fake-services.log

echo
echo "== tamric (warning reader) =="

[ -x "$build/daemons/warning-reader/tamric" ] || die "no tamric in $build/daemons/warning-reader"
[ -x "$warn_summary" ] || die "no warn-summary: $warn_summary"

# A platform of its own: the SEL logger and the LED group manager, an empty
# warning summary and no pipe yet.
rm -f /var/compbook/summary.dat /tmp/warn-event
fake_services warning-reader.json

part_start tamric "$build/daemons/warning-reader/tamric"
warn_pid=$part_pid
warn_pipe() { [ -p /tmp/warn-event ] || ! kill -0 "$warn_pid" 2>/dev/null; }
wait_until 30 warn_pipe || true
[ -p /tmp/warn-event ] || die_of tamric "$warn_pid" "tamric did not open /tmp/warn-event"
ran tamric

# A 151-byte record as producers build it: zeros, length 151, category,
# flag, text.
warn_record() { # FILE CATEGORY FLAG TEXT
  {
    printf '\0\0\0\0\x97\0\0\0\0\0\0\0'
    printf "\\$(printf %03o "$2")"
    head -c 9 /dev/zero
    printf "\\$(printf %03o "$3")"
    printf '%s' "$4"
    head -c $((128 - ${#4})) /dev/zero
  } >"$1"
}

# Writes one record into the pipe in one write, once tamric reads it.
warn_send() { # CATEGORY FLAG TEXT
  warn_record "$part_tmp/record" "$@"
  echo "  write: category $1, flag $2, \"$3\""
  timeout 30 dd if="$part_tmp/record" of=/tmp/warn-event bs=151 count=1 status=none ||
    fail "the record could not be written into /tmp/warn-event"
}

warn_led() {
  busctl --system get-property xyz.openbmc_project.LED.GroupManager \
    /xyz/openbmc_project/led/groups/status_critical xyz.openbmc_project.Led.Group Asserted 2>&1 || true
}
warn_count() { count_lines '"member":"IpmiSelAddWarn"' "$warn_log"; }
warn_sel() {
  grep '"member":"IpmiSelAddWarn"' "$warn_log" 2>/dev/null |
    sed -n 's/.*"args":\(\[[^]]*\]\).*/  \1/p' || true
}
warn_shown_summary() { "$warn_summary" show | paste -sd ';' | sed 's/;/; /g'; }

# A drive slot goes offline and comes back, counted in summary entry 5.
"$warn_summary" add 5 1 0
warn_send 5 1 "Drive slot 2 offline"
"$warn_summary" add 5 1 1
warn_send 5 0 "Drive slot 2 online"
expect_soon 60 "SEL warnings received" 2 warn_count
# A RAID warning, counted in summary entry 9: the critical LED goes on.
"$warn_summary" add 9 2 0
warn_send 9 1 "RAID controller 0: virtual drive 1 degraded"
expect_soon 60 "SEL warnings received" 3 warn_count
expect_soon 30 "critical LED" "b true" warn_led # set after the SEL call

echo "summary: $(warn_shown_summary)"
expect "summary" "entry 9: 0 1" "$(warn_shown_summary)"
echo "SEL warnings received (text, flag, category):"
warn_sel
expect "SEL warnings" '  ["Drive slot 2 offline",1,5]
  ["Drive slot 2 online",0,5]
  ["RAID controller 0: virtual drive 1 degraded",1,9]' "$(warn_sel)"
echo "critical LED (Asserted): $(warn_led)"
kill -0 "$warn_pid" 2>/dev/null || fail "tamric ended"
if [ -s "$part_tmp/tamric.out" ]; then
  echo "tamric said:"
  sed 's/^/  /' "$part_tmp/tamric.out"
fi

part_stop "$warn_pid"
rm -f /var/compbook/summary.dat /tmp/warn-event
