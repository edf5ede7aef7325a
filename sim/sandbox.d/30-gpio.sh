# GPIO value files of the simulated BMC: with SIM_GPIO=1 in the environment,
# /sys/class becomes a tmpfs holding an empty gpio directory; tests and
# scripts create gpio<N>/value files there (sim/hw/sim-gpio-set).
if [ "${SIM_GPIO:-}" = 1 ] && [ -d /sys/class ]; then
  mount -t tmpfs -o mode=755 sim-gpio /sys/class
  mkdir -p /sys/class/gpio
fi
