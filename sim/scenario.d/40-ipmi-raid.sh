# libtoskar on the simulated BMC: the test host plays the IPMI daemon and
# loads the plug-in beside the fake component manager; RAID parameters 1,
# 2 and 10 and a refused request. A scenario part (sim/scenario): $build,
# $here, $part_tmp. The repository's messages end without a newline, so the
# host's answer lines are split off them first.

raid_lib=$build/plugins/ipmi-raid/libtoskar.so
raid_host=$build/sim/ipmi-host/ipmi-host
raid_manager=$build/sim/comp-manager/comp-manager

echo
echo "== libtoskar (RAID and SAS-IT IPMI OEM command) =="

for f in "$raid_lib" "$raid_host" "$raid_manager"; do
  [ -e "$f" ] || die "missing: $f"
done

# The component manager's answers: two controllers, RAID-CONTROLLER-0 and -1.
part_start comp-manager "$raid_manager" --fixture "$here/fixtures/comp-manager.json" \
  --log "$part_tmp/requests.log" --ready "$part_tmp/ready"
raid_manager_pid=$part_pid
wait_until 60 fake_ready "$part_tmp/ready" "$raid_manager_pid" || true
[ -e "$part_tmp/ready" ] || die_of comp-manager "$raid_manager_pid" "the component manager did not start"

# The repository of component 9 with three RAID events, of this part alone.
mkdir -p /var/compbook
rm -f /var/compbook/009_*
printf '\x97\0\0\0\xe8\x03\0\0\0\0\0\0\0\0\0\0\0\0\0\0' >/var/compbook/009_Hdr.dat

raid_enterprise=$(sed -n 's/^TOSKAR_ENTERPRISE_NUMBER:STRING=0x\(..\)\(..\)\(..\)$/\3 \2 \1/p' "$build/CMakeCache.txt" | tr A-F a-f)
[ -n "$raid_enterprise" ] || die "no TOSKAR_ENTERPRISE_NUMBER in $build/CMakeCache.txt"
raid_answered=0x$(awk '{print $3 $2 $1}' <<<"$raid_enterprise")
raid_show() { # TITLE MESSAGE-AFTER-THE-ENTERPRISE-NUMBER
  echo "$1"
  echo "  request: 7f $raid_enterprise $2"
}
echo "requests (command 0x7F, enterprise number, parameter, VDM type, 0, data):"
raid_show "  parameter 1, controller count" "01 00 00"
raid_show "  parameter 2, controller 1" "02 00 00 01000000"
raid_show "  parameter 10, repository records from index 0" "0a 00 00 00000000"
raid_show "  parameter 36 (not supported)" "24 00 00"
raid_status=0
raid_out=$("$raid_host" --event 9 "RAID controller 0: virtual drive 1 degraded" \
  --event 9 "RAID controller 0: drive 4 failed" --event 9 "RAID controller 0: rebuild started" \
  "$raid_lib" "7f $raid_enterprise 01 00 00" "7f $raid_enterprise 02 00 00 01000000" \
  "7f $raid_enterprise 0a 00 00 00000000" "7f $raid_enterprise 24 00 00" 2>&1) || raid_status=$?
ran libtoskar
raid_lines=$(sed -E 's/(.)(cc=0x|event: )/\1\n\2/' <<<"$raid_out" | grep -E '^(cc=|event:|Registering)' || true)
sed -E 's/^(.{150}).+$/\1 .../; s/^/  /' <<<"$raid_lines"
echo "component manager received:"
sed 's/^/  /' "$part_tmp/requests.log"

expect "ipmi-host's exit status" 0 "$raid_status"
expect "events stored" "event: component 9, \"RAID controller 0: virtual drive 1 degraded\": 0
event: component 9, \"RAID controller 0: drive 4 failed\": 0
event: component 9, \"RAID controller 0: rebuild started\": 0" "$(grep '^event:' <<<"$raid_lines" || true)"
# Completion code, length and the leading bytes of each answer: two
# controllers; controller 1's record with its name; three repository
# records; "parameter not supported".
raid_answer() { # N BYTES: the start of the Nth answer
  grep '^cc=' <<<"$raid_lines" | sed -n "$1p" | cut -c 1-$((${#2}))
}
raid_expect() { # N WHAT ANSWER-START
  expect "$2" "$3" "$(raid_answer "$1" "$3")"
}
raid_expect 1 "controller count" "cc=0x00 enterprise=$raid_answered length=10: 00 02 00 00 00 00 01 00 00 00"
raid_expect 2 "controller 1" "cc=0x00 enterprise=$raid_answered length=399: 00 01 00 00 00 52 41 49 44 2d 43 4f 4e 54 52 4f 4c 4c 45 52 2d 31 "
raid_expect 3 "repository records" "cc=0x00 enterprise=$raid_answered length=459: 00 03 00 00 00 "
raid_expect 4 "parameter 36" "cc=0x00 enterprise=$raid_answered length=1: 80"
expect "answers" 4 "$(grep -c '^cc=' <<<"$raid_lines" || true)"
expect "requests to the component manager" \
  '{"command":18,"type":9,"reserved":"0000000000","length":0,"data":"","tailZero":true}
{"command":19,"type":9,"reserved":"0000000000","length":4,"data":"01000000","tailZero":true}' \
  "$(cat "$part_tmp/requests.log")"

part_stop "$raid_manager_pid"
rm -f /var/compbook/009_*
