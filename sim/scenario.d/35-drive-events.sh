# dravikd on the simulated BMC: the NVMe drive of backplane slot 3 is pulled
# and put back. Each change reaches the SEL as a warning, counts in summary
# entry 5, drives the critical LED by its rule and updates the slot's
# inventory item and disk health. Sourced by sim/scenario inside the
# sandbox after 30-drive-monitor.sh ($build; dravikd runs as drive_pid).

echo
echo "== dravikd: a drive pulled and reinserted =="

ev_pid=${drive_pid:-}
if [ -z "$ev_pid" ] || ! kill -0 "$ev_pid" 2>/dev/null; then
  echo "dravikd is not running; skipped"
else
  ev_model=$(tr '\0' '\n' <"/proc/$ev_pid/environ" | sed -n 's/^SIM_I2C_MODEL=//p')
  ev_log=$(dirname "$ev_model")/fake-services.log
  [ -f "$ev_log" ] || ev_log=${SIM_FAKE_SERVICES_LOG:-/run/systemd/sim/fake-services.log}
  ev_summary=$build/daemons/warning-reader/tools/warn-summary

  ev_prop() { # SERVICE PATH INTERFACE PROPERTY
    dbus-send --system --print-reply --dest="$1" "$2" org.freedesktop.DBus.Properties.Get \
      "string:$3" "string:$4" 2>/dev/null | sed -n 's/^ *variant *//p'
  }
  ev_sel_count() {
    local c
    c=$(grep -c '"member":"IpmiSelAddWarn"' "$ev_log" 2>/dev/null) || true
    echo "${c:-0}"
  }
  ev_states() { # STATES: what the backplane CPLD reports for slots 0-3 from now on
    sed -i "s/\"slot_states\": *\[[^]]*\]/\"slot_states\": [$1]/" "$ev_model"
  }
  ev_show() { # SEL-COUNT-BEFORE: what the last poll changed
    echo "  SEL warnings (text, flag, category):"
    grep '"member":"IpmiSelAddWarn"' "$ev_log" | tail -n +"$(($1 + 1))" |
      sed -n 's/.*"args":\(\[[^]]*\]\).*/    \1/p'
    echo "  $ev_item: Present $(ev_prop xyz.openbmc_project.DRAVIK "$ev_item" xyz.openbmc_project.Inventory.Item Present)," \
         "PrettyName $(ev_prop xyz.openbmc_project.DRAVIK "$ev_item" xyz.openbmc_project.Inventory.Item PrettyName)"
    echo "  disk health: $(grep '"member":"Set"' "$ev_log" | grep '"Health"' | tail -1 |
      sed -n 's/.*"path":"\([^"]*\)".*"args":\(\[[^]]*\]\).*/\1 \2/p')"
    echo "  critical LED (Asserted): $(ev_prop xyz.openbmc_project.LED.GroupManager \
      /xyz/openbmc_project/led/groups/status_critical xyz.openbmc_project.Led.Group Asserted)"
    [ -x "$ev_summary" ] && echo "  summary: $("$ev_summary" show | paste -sd ';' | sed 's/;/; /g')"
    return 0
  }
  ev_step() { # STATES ITEM TEXT: changes the slots, waits for the poll that reports it
    local before=$(ev_sel_count) start=$SECONDS
    ev_states "$1"
    ev_item=/xyz/openbmc_project/inventory/system/chassis/motherboard/dravik$2
    shift
    echo "$2"
    for _ in $(seq 500); do
      [ "$(ev_sel_count)" -gt "$before" ] && break
      kill -0 "$ev_pid" 2>/dev/null || break
      sleep 0.02
    done
    sleep 0.3
    echo "  (reported by the poll after $((SECONDS - start)) s)"
    ev_show "$before"
  }

  ev_step "2, 1, 0, 0" 3 "slot 3: the NVMe drive is pulled (CPLD slot state 0)"
  ev_step "2, 1, 0, 2" 3 "slot 3: the drive is put back; slot 2 is still empty, the LED stays on"
  ev_step "2, 1, 1, 2" 2 "slot 2: a SAS/SATA drive goes in; every slot is online"
  echo "(the critical LED goes off once the whole summary is zero; warnings that other"
  echo " components count keep it on)"

  unset -f ev_prop ev_sel_count ev_states ev_show ev_step
  unset ev_model ev_log ev_item ev_summary
fi
unset ev_pid
ran+=(dravikd-events)
