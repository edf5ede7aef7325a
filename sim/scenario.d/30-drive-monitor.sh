# dravikd on the simulated BMC: a backplane CPLD on i2c bus 3 reports four
# slots (NVMe, SAS/SATA, empty, NVMe); the slots' inventory items before and
# after the first poll, 6 s after start-up. Then the NVMe drive of slot 3 is
# pulled and put back and the empty slot gets a drive: each change reaches
# the SEL as a warning, counts in summary entry 5, drives the critical LED
# by its rule and updates the slot's inventory item and disk health. A
# scenario part (sim/scenario): $build, $here, $part_tmp.

drive_bin=$build/daemons/drive-monitor/dravikd
drive_preload=$build/sim/hw/libsim-i2c-preload.so
drive_summary=$build/sim/warn-summary/warn-summary
drive_log=$part_tmp/fake-services.log
drive_model=$part_tmp/i2c-model.json
drive_prefix=/xyz/openbmc_project/inventory/system/chassis/motherboard/dravik

echo
echo "== dravikd (drive monitor) =="

for f in "$drive_bin" "$drive_preload" "$drive_summary"; do
  [ -e "$f" ] || die "missing: $f"
done

# A platform of its own: the object mapper, the disk inventory, the SEL
# logger and the LED group manager; an empty warning summary.
rm -f /var/compbook/summary.dat
fake_services drive-monitor.json

# The backplane CPLD: slot states 2 NVMe, 1 SAS/SATA, 0 empty.
cat >"$drive_model" <<JSON
{"backing_dir": "$part_tmp", "log": "$part_tmp/i2c.log",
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

part_start dravikd env LD_PRELOAD="$drive_preload" SIM_I2C_MODEL="$drive_model" \
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" "$drive_bin"
drive_pid=$part_pid
drive_started=$SECONDS

drive_prop() { # PATH PROPERTY: the value of an item's property
  dbus-send --system --print-reply --dest=xyz.openbmc_project.DRAVIK "$1" \
    org.freedesktop.DBus.Properties.Get string:xyz.openbmc_project.Inventory.Item "string:$2" \
    2>/dev/null | sed -n 's/^ *variant *//p'
}
drive_item() { # SLOT
  echo "  $drive_prefix$1: Present $(drive_prop "$drive_prefix$1" Present)," \
       "PrettyName $(drive_prop "$drive_prefix$1" PrettyName)"
}
drive_items() {
  for i in 0 1 2 3; do drive_item "$i"; done
}
drive_up() { # dravikd hosts its items, or has ended
  [ -n "$(drive_prop "${drive_prefix}3" Present)" ] || ! kill -0 "$drive_pid" 2>/dev/null
}
drive_gone() {
  kill -0 "$drive_pid" 2>/dev/null || die_of dravikd "$drive_pid" "dravikd stopped"
}
drive_sel_count() { count_lines '"member":"IpmiSelAddWarn"' "$drive_log"; }
drive_sel() { # FIRST: the SEL warnings from the FIRST-th on
  grep '"member":"IpmiSelAddWarn"' "$drive_log" 2>/dev/null | tail -n +"$1" |
    sed -n 's/.*"args":\(\[[^]]*\]\).*/  \1/p' || true
}
drive_health() { # the disk health writes, in order
  grep '"member":"Set"' "$drive_log" 2>/dev/null | grep '"Health"' |
    sed -n 's/.*"path":"\([^"]*\)".*"args":\(\[[^]]*\]\).*/  \1 \2/p' || true
}
drive_led() {
  dbus-send --system --print-reply --dest=xyz.openbmc_project.LED.GroupManager \
    /xyz/openbmc_project/led/groups/status_critical org.freedesktop.DBus.Properties.Get \
    string:xyz.openbmc_project.Led.Group string:Asserted 2>/dev/null | sed -n 's/^ *variant *//p'
}
drive_shown_summary() { "$drive_summary" show | paste -sd ';' | sed 's/;/; /g'; }
drive_closes() { count_lines '"op":"close"' "$part_tmp/i2c.log"; }
drive_polled() { [ "$(drive_closes)" -ge 4 ] || ! kill -0 "$drive_pid" 2>/dev/null; }

wait_until 60 drive_up || true
drive_gone
[ -n "$(drive_prop "${drive_prefix}3" Present)" ] ||
  die_of dravikd "$drive_pid" "dravikd hosts no items"
ran dravikd
echo "items at start-up:"
drive_items
drive_absent='Present boolean false, PrettyName string ""'
expect "items at start-up" "$(for i in 0 1 2 3; do echo "  $drive_prefix$i: $drive_absent"; done)" \
  "$(drive_items)"

# The first poll reads the CPLD 6 s after start-up; its slot changes follow.
wait_until 120 drive_polled || true
drive_gone
[ "$(drive_closes)" -ge 4 ] || die "dravikd did not poll the backplane"
drive_first="  ${drive_prefix}0: Present boolean true, PrettyName string \"NVME\"
  ${drive_prefix}1: Present boolean true, PrettyName string \"SAS/SATA\"
  ${drive_prefix}2: $drive_absent
  ${drive_prefix}3: Present boolean true, PrettyName string \"NVME\""
drive_bp=/xyz/openbmc_project/inventory/system/chassis/motherboard/disk_bp
drive_disk='["xyz.openbmc_project.Inventory.Item.Disk","Health",'
expect_soon 60 "items after the first poll" "$drive_first" drive_items
expect_soon 30 "SEL warnings after the first poll" \
  '  ["Front HardDisk BP slot 2, DiskBP2 offline\n",1,5]' drive_sel 1
expect_soon 30 "disk health writes after the first poll" "  ${drive_bp}0 ${drive_disk}true]
  ${drive_bp}1 ${drive_disk}true]
  ${drive_bp}2 ${drive_disk}false]
  ${drive_bp}3 ${drive_disk}true]" eval 'drive_health | sort'
expect_soon 30 "critical LED after the first poll" "boolean true" drive_led
echo "after the first poll ($((SECONDS - drive_started)) s after start-up," \
     "$(count_lines '"op":"transfer"' "$part_tmp/i2c.log") i2c transfers):"
drive_items
echo "SEL warnings (text, flag, category):"
drive_sel 1
echo "disk health writes:"
drive_health
echo "critical LED (Asserted): $(drive_led)"
echo "summary: $(drive_shown_summary)"
expect "summary after the first poll" "entry 5: 1 0" "$(drive_shown_summary)"
if [ -s "$part_tmp/dravikd.out" ]; then
  echo "dravikd said:"
  sed 's/^/  /' "$part_tmp/dravikd.out"
fi

# What the backplane CPLD reports for slots 0-3 from the next poll on.
drive_states() { # STATES
  sed "s/\"slot_states\": *\[[^]]*\]/\"slot_states\": [$1]/" "$drive_model" >"$drive_model.new"
  mv "$drive_model.new" "$drive_model"
}
drive_health_of() { # SLOT: the last health write of its disk
  drive_health | grep " $drive_bp$1 " | tail -1 | sed 's/^  //'
}
# One change: STATES, the SLOT it concerns, a TITLE, then what the poll that
# reports it gives: the SEL warning, the item, the disk's health, the LED
# and the summary.
drive_step() { # STATES SLOT TITLE SEL ITEM HEALTH LED SUMMARY
  local before start=$SECONDS
  before=$(drive_sel_count)
  echo
  echo "$3"
  drive_states "$1"
  drive_more() { [ "$(drive_sel_count)" -gt "$before" ] || ! kill -0 "$drive_pid" 2>/dev/null; }
  wait_until 120 drive_more || true
  drive_gone
  [ "$(drive_sel_count)" -gt "$before" ] || die "no SEL warning for the change in 120 s"
  expect_soon 30 "item of slot $2" "  $drive_prefix$2: $5" drive_item "$2"
  expect_soon 30 "disk health of slot $2" "$drive_bp$2 $drive_disk$6]" drive_health_of "$2"
  expect_soon 30 "critical LED" "boolean $7" drive_led
  expect_soon 30 "SEL warnings" "  $4" drive_sel $((before + 1))
  expect "summary" "$8" "$(drive_shown_summary)"
  echo "  (reported by the poll after $((SECONDS - start)) s)"
  echo "  SEL warnings (text, flag, category):"
  drive_sel $((before + 1)) | sed 's/^/  /'
  drive_item "$2"
  echo "  disk health: $(drive_health_of "$2")"
  echo "  critical LED (Asserted): $(drive_led)"
  echo "  summary: $(drive_shown_summary)"
}

echo
echo "== dravikd: a drive pulled and reinserted =="
drive_step "2, 1, 0, 0" 3 "slot 3: the NVMe drive is pulled (CPLD slot state 0)" \
  '["Front HardDisk BP slot 3, DiskBP3 offline\n",1,5]' "$drive_absent" false true "entry 5: 2 0"
drive_step "2, 1, 0, 2" 3 "slot 3: the drive is put back; slot 2 is still empty, the LED stays on" \
  '["Front HardDisk BP slot 3, DiskBP3 online\n",0,5]' \
  'Present boolean true, PrettyName string "NVME"' true true "entry 5: 1 0"
drive_step "2, 1, 1, 2" 2 "slot 2: a SAS/SATA drive goes in; every slot is online, the LED goes off" \
  '["Front HardDisk BP slot 2, DiskBP2 online\n",0,5]' \
  'Present boolean true, PrettyName string "SAS/SATA"' true false "all entries zero"

part_stop "$drive_pid"
rm -f /etc/nvme/nvme_config.json /var/compbook/summary.dat
