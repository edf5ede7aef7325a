# RADIUS user lookup on the simulated BMC: palvend caches users, glibc finds
# them through libnss_ostrel (getent -s ostrel), a user known only to the
# RADIUS server (FreeRADIUS on loopback) is probed and added, and with
# RADIUS switched off in the settings nothing is found. A scenario part
# (sim/scenario): $build, $here, $part_tmp.

rad_nss=$build/radius/nss
rad_palvend=$build/radius/palvend/palvend
rad_kelsor=$build/radius/kelsor/libkelsor.so
rad_mapper=$build/radius/kelsor/libkelsor-mapper.so
rad_pam=$build/sim/pam-module/pam-add-user

echo
echo "== palvend, libnss_ostrel, libkelsor (RADIUS user lookup) =="

for f in "$rad_nss/libnss_ostrel.so.2" "$rad_palvend" "$rad_kelsor" "$rad_mapper" "$rad_pam"; do
  [ -e "$f" ] || die "missing: $f"
done
command -v freeradius >/dev/null || die "no freeradius (scripts/deps installs it)"

rad_svc_pid=
rad_settings() { # FIXTURE: (re)starts the RADIUS settings service
  [ -z "$rad_svc_pid" ] || part_stop "$rad_svc_pid"
  fake_services "$1"
  rad_svc_pid=$fake_pid
}

# getent's line for KEY: the entry or "nothing", and the exit status.
rad_lookup() { # KEY
  local out rc=0
  out=$(env "${foreign_env[@]}" LD_LIBRARY_PATH="$rad_nss" getent -s ostrel passwd "$1") || rc=$?
  printf 'getent -s ostrel passwd %-10s -> %s (exit %d)' "'$1'" "${out:-nothing}" "$rc"
}
rad_getent() { # KEY EXPECTED-ENTRY EXPECTED-STATUS
  local line start end
  start=$(date +%s%N)
  line=$(rad_lookup "$1")
  end=$(date +%s%N)
  echo "  $line, $(((end - start) / 1000000)) ms"
  expect "getent $1" "$(printf 'getent -s ostrel passwd %-10s -> %s (exit %d)' "'$1'" "$2" "$3")" "$line"
}

cp "$rad_kelsor" /usr/lib/libkelsor.so
cp "$rad_mapper" /usr/lib/libkelsor-mapper.so
rad_settings radius-on.json
mkdir -p "$part_tmp/server"
rad_server_pid=$("$here/radius-server/start" "$part_tmp/server" 18130 sim-secret bob) ||
  die "FreeRADIUS did not start: $(cat "$part_tmp/server/run/out.log" 2>/dev/null)"
part_pids+=("$rad_server_pid")
mkdir -p /etc/radiusclient-ng
cp "$part_tmp/server/client/"* /etc/radiusclient-ng/
part_start palvend "$rad_palvend"
rad_palvend_pid=$part_pid
# Requests are only taken once palvend holds its FIFO open.
rad_holds_fifo() {
  local fd
  for fd in "/proc/$rad_palvend_pid/fd/"*; do
    [ "$(readlink "$fd" 2>/dev/null)" = /var/PAMNSSDQ ] && return 0
  done
  return 1
}
rad_fifo() { rad_holds_fifo || ! kill -0 "$rad_palvend_pid" 2>/dev/null; }
wait_until 60 rad_fifo || true
rad_holds_fifo ||
  die_of palvend "$rad_palvend_pid" "palvend did not open /var/PAMNSSDQ"
ran palvend

echo "settings: RADIUS enabled; FreeRADIUS on 127.0.0.1:18130 knows bob"
echo "the PAM module adds alice (Add_Radius_User):"
if LD_LIBRARY_PATH=$rad_nss "$rad_pam" alice | sed 's/^/  /'; then
  echo "  added"
else
  echo "  failed"
  fail "the PAM module could not add alice"
fi
rad_getent alice "alice::5000:10::/:/bin/sh" 0
ran libnss_ostrel
rad_getent 5000 "alice::5000:10::/:/bin/sh" 0
echo "bob is not cached; palvend probes the RADIUS server:"
rad_getent bob "bob:priv-noaccess:5001:10::/:/bin/sh" 0
ran libkelsor
echo "nobody knows mallory:"
rad_getent mallory nothing 2
echo "RADIUS switched off in the settings:"
rad_settings radius-off.json
rad_getent alice nothing 2
rad_getent bob nothing 2
echo "palvend:"
sed 's/^/  /' "$part_tmp/palvend.out"
echo "FreeRADIUS log:"
grep -E 'Login|Auth' "$part_tmp/server/radius.log" | sed 's/^/  /' || true
grep -q 'Login incorrect: \[bob\]' "$part_tmp/server/radius.log" ||
  fail "FreeRADIUS was not asked for bob"

part_stop "$rad_palvend_pid"
rm -f /usr/lib/libkelsor.so /usr/lib/libkelsor-mapper.so /var/PAMNSSDQ
