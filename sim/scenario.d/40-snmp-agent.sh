# libfenwra on the simulated BMC: snmpd loads the module (dlmod fenwra) and
# serves the server-information tree from the fake platform services on
# sim/fixtures/server-info.json; one walk of the whole tree. Sourced by
# sim/scenario inside the sandbox ($build: build tree).

snmp_tmp=$(mktemp -d /run/systemd/sim/snmp.XXXXXX)
snmp_port=16161
snmp_enterprise=$(sed -n 's/^FENWRA_ENTERPRISE_NUMBER:STRING=//p' "$build/CMakeCache.txt")
snmp_fixture=$here/fixtures/server-info.json

echo
echo "== libfenwra (SNMP agent module) =="

snmp_owned() { # NAME: true when NAME has an owner on the bus
  dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}

# Inventory, sensors, network and adapters, unless they are on the bus.
snmp_svc_pid=
snmp_fake=${SIM_FAKE_SERVICES:-$build/sim/fake-services/fake-services}
if ! snmp_owned xyz.openbmc_project.Inventory.Manager && ! snmp_owned xyz.openbmc_project.Smbios.MDR_V2 &&
   [ -x "$snmp_fake" ]; then
  "$snmp_fake" --fixture "$snmp_fixture" --log "$snmp_tmp/fake-services.log" \
    --ready "$snmp_tmp/ready" </dev/null >"$snmp_tmp/fake-services.out" 2>&1 &
  snmp_svc_pid=$!
  for _ in $(seq 500); do
    [ -e "$snmp_tmp/ready" ] && break
    kill -0 "$snmp_svc_pid" 2>/dev/null || break
    sleep 0.02
  done
  [ -e "$snmp_tmp/ready" ] || { echo "fake services did not start:"; cat "$snmp_tmp/fake-services.out"; }
fi

printf 'rocommunity public 127.0.0.1\ndlmod fenwra %s\n' "$build/plugins/snmp-mib/libfenwra.so" \
  >"$snmp_tmp/snmpd.conf"
MIBS= snmpd -f -C -c "$snmp_tmp/snmpd.conf" -Lf "$snmp_tmp/snmpd.log" -p "$snmp_tmp/snmpd.pid" \
  "udp:127.0.0.1:$snmp_port" </dev/null >/dev/null 2>&1 &
snmp_pid=$!
snmp_tool() { # TOOL OID...
  local tool=$1
  shift
  MIBS= "$tool" -v2c -c public -On -t 3 -r 0 "127.0.0.1:$snmp_port" "$@" 2>&1
}
for _ in $(seq 200); do
  snmp_tool snmpget 1.3.6.1.2.1.1.3.0 | grep -q Timeticks && break
  sleep 0.05
done
echo "module status (dlmodStatus.1, 1 = loaded): $(snmp_tool snmpget 1.3.6.1.4.1.2021.13.14.2.1.5.1 | sed 's/.*: //')"
echo "walk of 1.3.6.1.4.1.$snmp_enterprise.1:"
snmp_tool snmpwalk "1.3.6.1.4.1.$snmp_enterprise.1" | sed 's/^/  /'

kill "$snmp_pid" 2>/dev/null || true
wait "$snmp_pid" 2>/dev/null || true
if [ -n "$snmp_svc_pid" ]; then
  kill "$snmp_svc_pid" 2>/dev/null || true
  wait "$snmp_svc_pid" 2>/dev/null || true
fi
rm -rf "$snmp_tmp"
unset -f snmp_owned snmp_tool
unset snmp_tmp snmp_port snmp_enterprise snmp_fixture snmp_svc_pid snmp_fake snmp_pid
ran+=(libfenwra)
