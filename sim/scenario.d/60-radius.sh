# RADIUS user lookup on the simulated BMC: palvend caches users, glibc finds
# them through libnss_ostrel (getent -s ostrel), a user known only to the
# RADIUS server (FreeRADIUS on loopback) is probed and added, and with
# RADIUS switched off in the settings nothing is found. Sourced by
# sim/scenario inside the sandbox ($build: build tree).

rad_tmp=$(mktemp -d /run/systemd/sim/radius.XXXXXX)
rad_fake=${SIM_FAKE_SERVICES:-$build/sim/fake-services/fake-services}
rad_nss=$build/radius/nss

echo
echo "== palvend, libnss_ostrel, libkelsor (RADIUS user lookup) =="

rad_settings() { # FIXTURE: (re)starts the RADIUS settings service
  [ -z "${rad_svc_pid:-}" ] || { kill "$rad_svc_pid"; wait "$rad_svc_pid" 2>/dev/null || true; }
  rm -f "$rad_tmp/ready"
  "$rad_fake" --fixture "$here/fixtures/$1" --log "$rad_tmp/fake-services.log" \
    --ready "$rad_tmp/ready" </dev/null >"$rad_tmp/fake-services.out" 2>&1 &
  rad_svc_pid=$!
  for _ in $(seq 500); do
    [ -e "$rad_tmp/ready" ] && break
    sleep 0.02
  done
}

rad_getent() { # KEY
  local out rc=0 start end
  start=$(date +%s%N)
  out=$(LD_LIBRARY_PATH=$rad_nss getent -s ostrel passwd "$1") || rc=$?
  end=$(date +%s%N)
  printf '  getent -s ostrel passwd %-10s -> %s (exit %d, %d ms)\n' "'$1'" "${out:-nothing}" "$rc" \
    $(((end - start) / 1000000))
}

cp "$build/radius/kelsor/libkelsor.so" /usr/lib/libkelsor.so
cp "$build/radius/kelsor/libkelsor-mapper.so" /usr/lib/libkelsor-mapper.so
rad_settings radius-on.json
rad_server_pid=$("$here/radius-server/start" "$rad_tmp/server" 18130 sim-secret bob)
mkdir -p /etc/radiusclient-ng
cp "$rad_tmp/server/client/"* /etc/radiusclient-ng/
"$build/radius/palvend/palvend" </dev/null >"$rad_tmp/palvend.out" 2>&1 &
rad_palvend_pid=$!
# Requests are only taken once palvend holds its FIFO open.
for _ in $(seq 250); do
  ls -l "/proc/$rad_palvend_pid/fd" 2>/dev/null | grep -q ' /var/PAMNSSDQ$' && break
  sleep 0.02
done

echo "settings: RADIUS enabled; FreeRADIUS on 127.0.0.1:18130 knows bob"
echo "the PAM module adds alice (Add_Radius_User):"
LD_LIBRARY_PATH=$rad_nss "$build/sim/pam-module/pam-add-user" alice | sed 's/^/  /' &&
  echo "  added" || echo "  failed"
rad_getent alice
rad_getent 5000
echo "bob is not cached; palvend probes the RADIUS server:"
rad_getent bob
echo "nobody knows mallory:"
rad_getent mallory
echo "RADIUS switched off in the settings:"
rad_settings radius-off.json
rad_getent alice
rad_getent bob
echo "palvend:"
sed 's/^/  /' "$rad_tmp/palvend.out"
echo "FreeRADIUS log:"
grep -E 'Login|Auth' "$rad_tmp/server/radius.log" | sed 's/^/  /'

kill "$rad_palvend_pid" "$rad_svc_pid" "$rad_server_pid" 2>/dev/null || true
wait "$rad_palvend_pid" "$rad_svc_pid" 2>/dev/null || true
ran+=(palvend libnss_ostrel libkelsor)
