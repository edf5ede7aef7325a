# libmerrow and libcarvel on the simulated BMC: two rounds of serial numbers
# recorded in "/var/lib/smbios/change_record.json", and the BIOS
# configuration blob "/bioscfg" written, committed and read back through the
# stand-in blob manager. A scenario part (sim/scenario): $build, $here,
# $part_tmp.

smbios_inventory=$build/sim/serial-inventory/serial-inventory
smbios_host=$build/sim/blob-host/blob-host
smbios_carvel=$build/libs/smbios/carvel/libcarvel.so

echo
echo "== libmerrow (serial-number change records) =="

for f in "$smbios_inventory" "$smbios_host" "$smbios_carvel"; do
  [ -e "$f" ] || die "missing: $f"
done
# No records yet.
rm -rf /var/lib/smbios
mkdir -p /var/lib/smbios

smbios_round() { # CATEGORY NAME=SERIAL...
  "$smbios_inventory" "$@" || fail "serial-inventory $*: exit status $?"
}
echo "round 1: cpu CPU0=S100 CPU1=S101; dimm DIMM_A0=M1 DIMM_A1=M2"
smbios_round cpu CPU0=S100 CPU1=S101
smbios_round dimm DIMM_A0=M1 DIMM_A1=M2
ran libmerrow
echo "round 2: CPU1 replaced (S200), DIMM_A1 removed, DIMM_B0 added (M7)"
smbios_round cpu CPU0=S100 CPU1=S200
smbios_round dimm DIMM_A0=M1 DIMM_B0=M7
echo "/var/lib/smbios/change_record.json:"
sed 's/^/  /' /var/lib/smbios/change_record.json
# Each component's new and old serial number.
expect "change records" '{
    "cpu": {
        "CPU0": {
            "newSN": "S100",
            "oldSN": ""
        },
        "CPU1": {
            "newSN": "S200",
            "oldSN": "S101"
        }
    },
    "dimm": {
        "DIMM_A0": {
            "newSN": "M1",
            "oldSN": ""
        },
        "DIMM_A1": {
            "newSN": "",
            "oldSN": "M2"
        },
        "DIMM_B0": {
            "newSN": "M7",
            "oldSN": ""
        }
    }
}' "$(cat /var/lib/smbios/change_record.json)"

echo
echo "== libcarvel (BIOS configuration blob) =="
smbios_cfg='BootOrder=PXE,HDD;SecureBoot=Enabled'
smbios_status=0
smbios_out=$("$smbios_host" "$smbios_carvel" \
  open 1 2 /bioscfg write 1 0 "text:$smbios_cfg" commit 1 close 1 \
  stat /bioscfg read 0 0 4294967295 read 0 9 7 2>&1) || smbios_status=$?
ran libcarvel
smbios_lines=$(grep -v '^  host' <<<"$smbios_out" || true)
sed 's/^/  /' <<<"$smbios_lines"
expect "blob-host's exit status" 0 "$smbios_status"
expect "blob operations" "open 1 2 /bioscfg -> true
write 1 0 36 bytes -> true
commit 1 -> true
close 1 -> true
stat /bioscfg -> true size 36" "$(head -5 <<<"$smbios_lines")"
expect "read of bytes 9-15" "read 0 9 7 -> 7 bytes 3d5058452c4844" "$(sed -n 7p <<<"$smbios_lines")"
smbios_back=$("$smbios_host" "$smbios_carvel" read 0 0 4294967295 | sed -n 's/^read .* bytes //p') || true
smbios_text=$(printf '%b' "$(sed 's/../\\x&/g' <<<"$smbios_back")")
echo "read back as text: $smbios_text"
expect "read back" "$smbios_cfg" "$smbios_text"

rm -rf /var/lib/smbios
