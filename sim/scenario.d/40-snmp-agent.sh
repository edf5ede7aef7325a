# libfenwra on the simulated BMC: snmpd loads the module (dlmod fenwra) and
# serves the server-information tree from fake platform services on
# sim/fixtures/server-info.json and the RAID library stand-in on
# sim/fixtures/raid.json; one walk of the whole tree. A scenario part
# (sim/scenario): $build, $here, $part_tmp.

snmp_port=16161
snmp_module=$build/plugins/snmp-mib/libfenwra.so
snmp_enterprise=$(sed -n 's/^FENWRA_ENTERPRISE_NUMBER:STRING=//p' "$build/CMakeCache.txt")

echo
echo "== libfenwra (SNMP agent module) =="

[ -e "$snmp_module" ] || die "missing: $snmp_module"
[ -n "$snmp_enterprise" ] || die "no FENWRA_ENTERPRISE_NUMBER in $build/CMakeCache.txt"
command -v snmpd >/dev/null || die "no snmpd (scripts/deps installs it)"

# A platform of its own: inventory, sensors, network, adapters, software,
# settings, host state and time; the RAID library's controller and drives.
fake_services server-info.json

printf 'rocommunity public 127.0.0.1\ndlmod fenwra %s\n' "$snmp_module" >"$part_tmp/snmpd.conf"
part_start snmpd env "${foreign_env[@]}" MIBS= SIM_GORVIN_FIXTURE="$here/fixtures/raid.json" \
  snmpd -f -C -c "$part_tmp/snmpd.conf" -Lf "$part_tmp/snmpd.log" -p "$part_tmp/snmpd.pid" \
  "udp:127.0.0.1:$snmp_port"
snmp_pid=$part_pid
snmp_tool() { # TOOL OID...
  local tool=$1
  shift
  MIBS= "$tool" -v2c -c public -On -t 10 -r 1 "127.0.0.1:$snmp_port" "$@" 2>&1
}
snmp_up() {
  snmp_tool snmpget 1.3.6.1.2.1.1.3.0 | grep -q Timeticks || ! kill -0 "$snmp_pid" 2>/dev/null
}
wait_until 60 snmp_up || true
kill -0 "$snmp_pid" 2>/dev/null || die_of snmpd "$snmp_pid" "snmpd stopped" "$part_tmp/snmpd.log"
snmp_tool snmpget 1.3.6.1.2.1.1.3.0 | grep -q Timeticks || die "snmpd does not answer"
ran libfenwra
snmp_status=$(snmp_tool snmpget 1.3.6.1.4.1.2021.13.14.2.1.5.1 | sed 's/.*: //')
echo "module status (dlmodStatus.1, 1 = loaded): $snmp_status"
expect "module status" 1 "$snmp_status"

snmp_root=.1.3.6.1.4.1.$snmp_enterprise.1
echo "walk of ${snmp_root#.}:"
snmp_walk=$(snmp_tool snmpwalk "${snmp_root#.}")
sed 's/^/  /' <<<"$snmp_walk"
# One line per variable: a value may go on over several lines.
snmp_vars=$(awk -v root="$snmp_root." 'index($0, root) == 1 { if (v != "") print v; v = $0; next }
  { v = v " " $0 } END { if (v != "") print v }' <<<"$snmp_walk")

# Scalars (OID .0): none is an empty text.
snmp_scalars=$(grep -c '^[^ ]*\.0 = ' <<<"$snmp_vars" || true)
snmp_empty=$(grep -E '^[^ ]*\.0 = (Hex-STRING: 00 *|""|STRING: "")$' <<<"$snmp_vars" | cut -d' ' -f1 || true)
echo "scalars: $snmp_scalars, empty texts: $(wc -w <<<"$snmp_empty")"
expect "scalars" 46 "$snmp_scalars"
[ -z "$snmp_empty" ] || fail "empty scalars: $(paste -sd ' ' <<<"$snmp_empty")"

# Tables: the rows of each (the instances of its first column).
snmp_rows() { # TABLE-OID (below the root)
  grep -c "^$snmp_root.$1.1.1.1.[0-9]* = " <<<"$snmp_vars" || true
}
snmp_table() { # NAME TABLE-OID ROWS
  local n
  n=$(snmp_rows "$2")
  printf '  %-22s %s rows\n' "$1" "$n"
  expect "rows of the $1 table" "$3" "$n"
}
snmp_value() { # OID (below the root): the value of the variable
  grep "^$snmp_root.$1 = " <<<"$snmp_vars" | sed 's/^[^=]*= //'
}
echo "table rows:"
snmp_table cpu 1.1.2 1
snmp_table memory 1.1.3 2
snmp_table pcie 1.1.4 1
snmp_table hdd 1.1.5 4        # two Disk objects, two RAID drives
snmp_table "power supply" 1.1.6 2
snmp_table "network adapter" 1.1.7 2
snmp_table "network port" 1.1.8 4
snmp_table "raid hdd" 1.1.9 2
snmp_table "raid controller" 1.1.10 1
snmp_table gpu 1.1.11 1
snmp_table temperature 1.2.1 2
snmp_table fan 1.2.2 1
snmp_table voltage 1.2.3 1
snmp_table current 1.2.4 1
snmp_table power 1.2.5 1
snmp_table "bmc network" 2.1 2
# A few cells of the fixture, as the walk gives them.
expect "cpu 1" 'STRING: "CPU_0"' "$(snmp_value 1.1.2.1.1.2.1)"
expect "dimm 1" 'STRING: "dimm0"' "$(snmp_value 1.1.3.1.1.2.1)"
expect "raid controller 1" 'STRING: "RAID Ctrl 1"' "$(snmp_value 1.1.10.1.1.2.1)"
expect "temperature sensor 1" 'STRING: "cpu0_temp"' "$(snmp_value 1.2.1.1.1.2.1)"
expect "eth0's address" 'STRING: "10.0.0.5"' "$(snmp_value 2.1.1.1.7.1)"

part_stop "$snmp_pid"
