# Fake platform services: with a fixture (sandbox --fixture FILE, or
# SIM_FIXTURE), starts fake-services on the private bus and waits until it
# owns every name. Program: SIM_FAKE_SERVICES (sandbox --fake-services BIN),
# else sim/fake-services/fake-services of the build tree. The call log goes
# to SIM_FAKE_SERVICES_LOG (sandbox --log FILE), by default
# /run/systemd/sim/fake-services.log; the process id is in
# SIM_FAKE_SERVICES_PID.
if [ -z "${SIM_FAKE_SERVICES:-}" ] && [ -n "${SIM_BUILD_DIR:-}" ] &&
   [ -x "$SIM_BUILD_DIR/sim/fake-services/fake-services" ]; then
  export SIM_FAKE_SERVICES=$SIM_BUILD_DIR/sim/fake-services/fake-services
fi
export SIM_FAKE_SERVICES_LOG=${SIM_FAKE_SERVICES_LOG:-/run/systemd/sim/fake-services.log}
if [ -n "${SIM_FIXTURE:-}" ]; then
  if [ -z "${SIM_FAKE_SERVICES:-}" ] || [ ! -x "$SIM_FAKE_SERVICES" ]; then
    echo "sandbox: --fixture needs fake-services (--fake-services BIN or SIM_FAKE_SERVICES)" >&2
    exit 1
  fi
  sim_ready=/run/systemd/sim/fake-services.ready
  rm -f "$sim_ready"
  "$SIM_FAKE_SERVICES" --fixture "$SIM_FIXTURE" --log "$SIM_FAKE_SERVICES_LOG" \
    --ready "$sim_ready" </dev/null >/run/systemd/sim/fake-services.out 2>&1 &
  export SIM_FAKE_SERVICES_PID=$!
  for _ in $(seq 500); do
    [ -e "$sim_ready" ] && break
    kill -0 "$SIM_FAKE_SERVICES_PID" 2>/dev/null || break
    sleep 0.02
  done
  if [ ! -e "$sim_ready" ]; then
    echo "sandbox: fake-services did not get ready:" >&2
    cat /run/systemd/sim/fake-services.out >&2
    exit 1
  fi
  unset sim_ready
fi
