# libtoskar on the simulated BMC: the test host plays the IPMI daemon and
# loads the plug-in beside the fake component manager; RAID parameters 1,
# 2 and 10 and a refused request. Sourced by sim/scenario inside the
# sandbox ($build: build tree). The repository's messages end without a
# newline, so the host's answer lines are split off them first.

raid_lib=$build/plugins/ipmi-raid/libtoskar.so
raid_host=$build/sim/ipmi-host/ipmi-host
raid_tmp=$(mktemp -d /run/systemd/sim/raid.XXXXXX)

echo
echo "== libtoskar (RAID and SAS-IT IPMI OEM command) =="

"$build/sim/comp-manager/comp-manager" --fixture "$here/fixtures/comp-manager.json" \
  --log "$raid_tmp/requests.log" --ready "$raid_tmp/ready" </dev/null >"$raid_tmp/comp-manager.out" 2>&1 &
raid_fake_pid=$!
for _ in $(seq 250); do
  [ -e "$raid_tmp/ready" ] && break
  sleep 0.02
done

# The repository of component 9 with three RAID events.
mkdir -p /var/compbook
printf '\x97\0\0\0\xe8\x03\0\0\0\0\0\0\0\0\0\0\0\0\0\0' >/var/compbook/009_Hdr.dat

enterprise=$(sed -n 's/^TOSKAR_ENTERPRISE_NUMBER:STRING=0x\(..\)\(..\)\(..\)$/\3 \2 \1/p' "$build/CMakeCache.txt" | tr A-F a-f)
raid_show() { # TITLE MESSAGE-AFTER-THE-ENTERPRISE-NUMBER
  echo "$1"
  echo "  request: 7f $enterprise $2"
}
echo "requests (command 0x7F, enterprise number, parameter, VDM type, 0, data):"
raid_show "  parameter 1, controller count" "01 00 00"
raid_show "  parameter 2, controller 1" "02 00 00 01000000"
raid_show "  parameter 10, repository records from index 0" "0a 00 00 00000000"
raid_show "  parameter 36 (not supported)" "24 00 00"
"$raid_host" --event 9 "RAID controller 0: virtual drive 1 degraded" \
  --event 9 "RAID controller 0: drive 4 failed" --event 9 "RAID controller 0: rebuild started" \
  "$raid_lib" "7f $enterprise 01 00 00" "7f $enterprise 02 00 00 01000000" \
  "7f $enterprise 0a 00 00 00000000" "7f $enterprise 24 00 00" 2>&1 |
  sed -E 's/(.)(cc=0x|event: )/\1\n\2/' | grep -E '^(cc=|event:|Registering)' | sed -E 's/^(.{150}).+$/\1 .../; s/^/  /'
echo "component manager received:"
sed 's/^/  /' "$raid_tmp/requests.log"

kill "$raid_fake_pid" 2>/dev/null || true
wait "$raid_fake_pid" 2>/dev/null || true
rm -rf "$raid_tmp"
unset -f raid_show
unset raid_lib raid_host raid_tmp raid_fake_pid enterprise
ran+=(libtoskar)
