# libmerrow and libcarvel on the simulated BMC: two rounds of serial numbers
# recorded in "/var/lib/smbios/change_record.json", and the BIOS
# configuration blob "/bioscfg" written, committed and read back through the
# stand-in blob manager. Sourced by sim/scenario inside the sandbox ($build:
# build tree).

smbios_inventory=$build/sim/serial-inventory/serial-inventory
smbios_host=$build/sim/blob-host/blob-host
mkdir -p /var/lib/smbios

echo
echo "== libmerrow (serial-number change records) =="
echo "round 1: cpu CPU0=S100 CPU1=S101; dimm DIMM_A0=M1 DIMM_A1=M2"
"$smbios_inventory" cpu CPU0=S100 CPU1=S101
"$smbios_inventory" dimm DIMM_A0=M1 DIMM_A1=M2
echo "round 2: CPU1 replaced (S200), DIMM_A1 removed, DIMM_B0 added (M7)"
"$smbios_inventory" cpu CPU0=S100 CPU1=S200
"$smbios_inventory" dimm DIMM_A0=M1 DIMM_B0=M7
echo "/var/lib/smbios/change_record.json:"
sed 's/^/  /' /var/lib/smbios/change_record.json

echo
echo "== libcarvel (BIOS configuration blob) =="
smbios_cfg='BootOrder=PXE,HDD;SecureBoot=Enabled'
"$smbios_host" "$build/libs/smbios/carvel/libcarvel.so" \
  open 1 2 /bioscfg write 1 0 "text:$smbios_cfg" commit 1 close 1 \
  stat /bioscfg read 0 0 4294967295 read 0 9 7 | grep -v '^  host' | sed 's/^/  /'
smbios_back=$("$smbios_host" "$build/libs/smbios/carvel/libcarvel.so" read 0 0 4294967295 |
  sed -n 's/^read .* bytes //p')
echo "read back as text: $(printf '%b' "$(sed 's/../\\x&/g' <<<"$smbios_back")")"

unset smbios_inventory smbios_host smbios_cfg smbios_back
ran+=(libmerrow libcarvel)
