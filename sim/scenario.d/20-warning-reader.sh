# tamric on the simulated BMC: warning records written into "/tmp/warn-event"
# go to the fake SEL logger, and the critical status LED follows the warning
# summary. Sourced by sim/scenario inside the sandbox ($build: build tree).

warn_dir=$build/daemons/warning-reader
warn_log=${SIM_FAKE_SERVICES_LOG:-/run/systemd/sim/fake-services.log}
warn_out=/run/systemd/sim/tamric.out
warn_tmp=$(mktemp -d /run/systemd/sim/warn.XXXXXX)

echo
echo "== tamric (warning reader) =="

warn_owned() { # NAME: true when NAME has an owner on the bus
  dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}

# The SEL logger and the LED group manager, unless they are on the bus
# already: fake services of our own for this part, stopped at its end.
warn_svc_pid=
warn_fake=${SIM_FAKE_SERVICES:-$build/sim/fake-services/fake-services}
if ! warn_owned xyz.openbmc_project.Logging.IPMI && ! warn_owned xyz.openbmc_project.LED.GroupManager &&
   [ -x "$warn_fake" ]; then
  warn_log=$warn_tmp/fake-services.log
  "$warn_fake" --fixture "$here/fixtures/warning-reader.json" --log "$warn_log" \
    --ready "$warn_tmp/ready" </dev/null >"$warn_tmp/fake-services.out" 2>&1 &
  warn_svc_pid=$!
  for _ in $(seq 500); do
    [ -e "$warn_tmp/ready" ] && break
    kill -0 "$warn_svc_pid" 2>/dev/null || break
    sleep 0.02
  done
  [ -e "$warn_tmp/ready" ] || { echo "fake services did not start:"; cat "$warn_tmp/fake-services.out"; }
fi

"$warn_dir/tamric" </dev/null >"$warn_out" 2>&1 &
warn_pid=$!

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
  warn_record "$warn_tmp/record" "$@"
  echo "  write: category $1, flag $2, \"$3\""
  timeout 10 dd if="$warn_tmp/record" of=/tmp/warn-event bs=151 count=1 status=none
}

warn_led() {
  busctl --system get-property xyz.openbmc_project.LED.GroupManager \
    /xyz/openbmc_project/led/groups/status_critical xyz.openbmc_project.Led.Group Asserted 2>&1 || true
}

warn_count() {
  local n
  n=$(grep -c '"member":"IpmiSelAddWarn"' "$warn_log" 2>/dev/null) || true
  echo "${n:-0}"
}

warn_wait() { # N: waits until the logger has N warnings
  for _ in $(seq 500); do
    [ "$(warn_count)" -ge "$1" ] && return 0
    kill -0 "$warn_pid" 2>/dev/null || break
    sleep 0.02
  done
  echo "tamric: the SEL logger got $(warn_count) warnings, not $1" >&2
  cat "$warn_out" >&2
  return 1
}

for _ in $(seq 250); do
  [ -p /tmp/warn-event ] && break
  sleep 0.02
done
warn_before=$(warn_count)

# A drive slot goes offline and comes back, counted in summary entry 5.
"$warn_dir/tools/warn-summary" add 5 1 0
warn_send 5 1 "Drive slot 2 offline"
"$warn_dir/tools/warn-summary" add 5 1 1
warn_send 5 0 "Drive slot 2 online"
warn_wait $((warn_before + 2))
# A RAID warning, counted in summary entry 9: the critical LED goes on.
"$warn_dir/tools/warn-summary" add 9 2 0
warn_send 9 1 "RAID controller 0: virtual drive 1 degraded"
warn_wait $((warn_before + 3))
for _ in $(seq 250); do # the LED is set after the SEL call
  [ "$(warn_led)" = "b true" ] && break
  sleep 0.02
done

echo "summary: $("$warn_dir/tools/warn-summary" show | paste -sd ';' | sed 's/;/; /g')"
echo "SEL warnings received (text, flag, category):"
grep '"member":"IpmiSelAddWarn"' "$warn_log" | tail -n +$((warn_before + 1)) |
  sed -n 's/.*"args":\(\[[^]]*\]\).*/  \1/p'
echo "critical LED (Asserted): $(warn_led)"
if [ -s "$warn_out" ]; then
  echo "tamric said:"
  sed 's/^/  /' "$warn_out"
fi

# Leave the bus as this part found it.
kill "$warn_pid" 2>/dev/null || true
wait "$warn_pid" 2>/dev/null || true
if [ -n "$warn_svc_pid" ]; then
  kill "$warn_svc_pid" 2>/dev/null || true
  wait "$warn_svc_pid" 2>/dev/null || true
fi
rm -rf "$warn_tmp"
unset -f warn_owned warn_record warn_send warn_led warn_count warn_wait
unset warn_dir warn_log warn_out warn_tmp warn_before warn_pid warn_svc_pid warn_fake
ran+=(tamric)
