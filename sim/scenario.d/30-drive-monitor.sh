# dravikd on the simulated BMC: a backplane CPLD on i2c bus 3 reports four
# slots (NVMe, SAS/SATA, empty, NVMe); the slots' inventory items before and
# after the first poll, 6 s after start-up. Sourced by sim/scenario inside
# the sandbox ($build: build tree).

drive_tmp=$(mktemp -d /run/systemd/sim/drive.XXXXXX)
drive_svc_log=${SIM_FAKE_SERVICES_LOG:-/run/systemd/sim/fake-services.log}
drive_prefix=/xyz/openbmc_project/inventory/system/chassis/motherboard/dravik

echo
echo "== dravikd (drive monitor) =="

drive_owned() { # NAME: true when NAME has an owner on the bus
  dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}

# The platform services dravikd talks to, unless they are on the bus already.
drive_names=(xyz.openbmc_project.ObjectMapper xyz.openbmc_project.Smbios.MDR_V2
             xyz.openbmc_project.Logging.IPMI xyz.openbmc_project.LED.GroupManager)
drive_missing=()
for n in "${drive_names[@]}"; do drive_owned "$n" || drive_missing+=("$n"); done
drive_fake=${SIM_FAKE_SERVICES:-$build/sim/fake-services/fake-services}
if [ ${#drive_missing[@]} -eq ${#drive_names[@]} ] && [ -x "$drive_fake" ]; then
  drive_svc_log=$drive_tmp/fake-services.log
  "$drive_fake" --fixture "$here/fixtures/drive-monitor.json" --log "$drive_svc_log" \
    --ready "$drive_tmp/ready" </dev/null >"$drive_tmp/fake-services.out" 2>&1 &
  for _ in $(seq 500); do
    [ -e "$drive_tmp/ready" ] && break
    sleep 0.02
  done
  [ -e "$drive_tmp/ready" ] || { echo "fake services did not start:"; cat "$drive_tmp/fake-services.out"; }
elif [ ${#drive_missing[@]} -gt 0 ]; then
  echo "not on the bus (dravikd's calls to them fail): ${drive_missing[*]}"
fi

# The backplane CPLD: slot states 2 NVMe, 1 SAS/SATA, 0 empty.
cat >"$drive_tmp/i2c-model.json" <<JSON
{"backing_dir": "$drive_tmp", "log": "$drive_tmp/i2c.log",
 "buses": {"3": {"nodes": {"dash": "ok"}, "faults": [],
                 "devices": [{"type": "backplane", "address": 104,
                              "slots_per_cpld": 8, "slot_states": [2, 1, 0, 2]}]}}}
JSON

# Four slots judged by the CPLD alone (no GPIO pins).
mkdir -p /etc/nvme
cat >/etc/nvme/nvme_config.json <<'JSON'
{
  "config": [
    {"NVMeDriveIndex": 0, "NVMeDriveBusID": 4, "NVMeDriveCpldBusID": 3},
    {"NVMeDriveIndex": 1, "NVMeDriveBusID": 5, "NVMeDriveCpldBusID": 3},
    {"NVMeDriveIndex": 2, "NVMeDriveBusID": 6, "NVMeDriveCpldBusID": 3},
    {"NVMeDriveIndex": 3, "NVMeDriveBusID": 7, "NVMeDriveCpldBusID": 3}
  ],
  "threshold": [{"criticalHigh": 75, "criticalLow": 0, "maxValue": 127,
                 "minValue": -128, "warningHigh": 70, "warningLow": 5}]
}
JSON
echo "config: slots 0-3 on backplane CPLD bus 3 (CPLD reports NVMe, SAS/SATA, empty, NVMe)"

LD_PRELOAD=$build/sim/hw/libsim-i2c-preload.so SIM_I2C_MODEL=$drive_tmp/i2c-model.json \
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 \
  "$build/daemons/drive-monitor/dravikd" </dev/null >"$drive_tmp/dravikd.out" 2>&1 &
drive_pid=$!
drive_started=$SECONDS

drive_prop() { # PATH PROPERTY: the value of an item's property
  dbus-send --system --print-reply --dest=xyz.openbmc_project.DRAVIK "$1" \
    org.freedesktop.DBus.Properties.Get string:xyz.openbmc_project.Inventory.Item "string:$2" \
    2>/dev/null | sed -n 's/^ *variant *//p'
}
drive_count() { # PATTERN FILE: lines of FILE with PATTERN (0 without FILE)
  local c
  c=$(grep -c "$1" "$2" 2>/dev/null) || true
  echo "${c:-0}"
}
drive_items() {
  for i in 0 1 2 3; do
    echo "  $drive_prefix$i: Present $(drive_prop "$drive_prefix$i" Present)," \
         "PrettyName $(drive_prop "$drive_prefix$i" PrettyName)"
  done
}

for _ in $(seq 250); do
  [ -n "$(drive_prop "${drive_prefix}3" Present)" ] && break
  kill -0 "$drive_pid" 2>/dev/null || break
  sleep 0.02
done
echo "items at start-up:"
drive_items

# The first poll reads the CPLD 6 s after start-up; its slot changes follow.
for _ in $(seq 500); do
  [ "$(drive_count '"op":"close"' "$drive_tmp/i2c.log")" -ge 4 ] && break
  kill -0 "$drive_pid" 2>/dev/null || break
  sleep 0.02
done
sleep 0.5
echo "after the first poll ($((SECONDS - drive_started)) s, $(drive_count '"op":"transfer"' "$drive_tmp/i2c.log") i2c transfers):"
drive_items
echo "SEL warnings (text, flag, category):"
grep '"member":"IpmiSelAddWarn"' "$drive_svc_log" 2>/dev/null |
  sed -n 's/.*"args":\(\[[^]]*\]\).*/  \1/p' || true
echo "disk health writes:"
grep '"member":"Set"' "$drive_svc_log" 2>/dev/null | grep '"Health"' |
  sed -n 's/.*"path":"\([^"]*\)".*"args":\(\[[^]]*\]\).*/  \1 \2/p' || true
echo "critical LED (Asserted): $(dbus-send --system --print-reply --dest=xyz.openbmc_project.LED.GroupManager \
  /xyz/openbmc_project/led/groups/status_critical org.freedesktop.DBus.Properties.Get \
  string:xyz.openbmc_project.Led.Group string:Asserted 2>/dev/null | sed -n 's/^ *variant *//p')"
if [ -s "$drive_tmp/dravikd.out" ]; then
  echo "dravikd said:"
  sed 's/^/  /' "$drive_tmp/dravikd.out"
fi

unset -f drive_owned drive_prop drive_count drive_items
unset drive_tmp drive_svc_log drive_prefix drive_names drive_missing drive_fake drive_started n
# dravikd keeps running (drive_pid) until the sandbox ends.
ran+=(dravikd)
