# pelnor and vessik on the simulated BMC: pelnor programs a CPLD's
# configuration flash at 0x40 on i2c bus 5 from a 64-page image and the
# flash is read back; vessik writes a pattern to host memory and reads it
# back. A scenario part (sim/scenario): $build, $here, $part_tmp.

board_preload=$build/sim/hw/libsim-i2c-preload.so
board_pelnor=$build/hw/pelnor/pelnor
board_vessik=$build/hw/vessik/vessik

echo
echo "== pelnor (CPLD flash programmer) and vessik (host DMA) =="

for f in "$board_preload" "$board_pelnor" "$board_vessik"; do
  [ -e "$f" ] || die "missing: $f"
done

cat >"$part_tmp/model.json" <<JSON
{"backing_dir": "$part_tmp", "log": "$part_tmp/hw.log",
 "buses": {"5": {"devices": [{"type": "cpld-flash", "address": 64, "pages": 128, "fill": 90,
                              "busy_reads": 1, "state_file": "$part_tmp/flash.bin"}]}}}
JSON
cat >"$part_tmp/xdma.json" <<JSON
{"log": "$part_tmp/hw.log", "buffer_size": 65536, "host_size": 1048576,
 "buffer_file": "$part_tmp/xdma-buffer", "host_memory": "$part_tmp/host-memory"}
JSON
# Runs a tool on the simulated hardware; its output and exit status in
# board_out and board_status.
board_run() {
  board_status=0
  board_out=$(SIM_I2C_MODEL=$part_tmp/model.json SIM_XDMA_MODEL=$part_tmp/xdma.json \
    LD_PRELOAD=$board_preload \
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 "$@" 2>&1) ||
    board_status=$?
}
board_bytes() { # FILE OFFSET COUNT: bytes of FILE in hex
  { od -An -v -tx1 -j "$2" -N "$3" "$1" || true; } | tr -s ' '
}

head -c 1024 /dev/urandom >"$part_tmp/cpld.img"
echo "\$ pelnor -a 0x40 -s i2c-5 -f cpld.img   (1024 bytes, 64 pages)"
board_run "$board_pelnor" -a 0x40 -s i2c-5 -f "$part_tmp/cpld.img"
ran pelnor
sed 's/^/  /' <<<"$board_out"
echo "  exit status: $board_status"
expect "pelnor's exit status" 0 "$board_status"
expect "pelnor's last line" "upload cpld successful" "$(tail -1 <<<"$board_out")"
# The state file: a 256-byte header, then the pages.
if [ -f "$part_tmp/flash.bin" ] &&
   cmp -s -i 256:0 -n 1024 "$part_tmp/flash.bin" "$part_tmp/cpld.img"; then
  echo "flash pages 0-63 hold the image"
else
  echo "flash pages 0-63 differ from the image"
  fail "the flash does not hold the image"
fi
board_erased=$(board_bytes "$part_tmp/flash.bin" $((256 + 1024)) 16)
echo "flash page 64 (erased, not programmed): $board_erased"
expect "flash page 64" " $(printf 'ff %.0s' $(seq 16) | sed 's/ $//')" "$board_erased"
echo "I2C requests: $(count_lines '"op":"transfer"' "$part_tmp/hw.log")"

echo
echo "\$ vessik -w 32 -p -d 0badc0de -a 0x1000"
board_run "$board_vessik" -w 32 -p -d 0badc0de -a 0x1000
ran vessik
[ -z "$board_out" ] || sed 's/^/  /' <<<"$board_out"
echo "  exit status: $board_status"
expect "vessik -w's exit status" 0 "$board_status"
board_host=$(board_bytes "$part_tmp/host-memory" $((0x1000)) 32 | paste -sd ' ' | tr -s ' ')
echo "host memory at 0x1000: $board_host"
expect "host memory at 0x1000" " $(printf '0b ad c0 de %.0s' $(seq 8) | sed 's/ $//')" "$board_host"

echo "\$ vessik -r 40 -a 0x0ff8"
board_run "$board_vessik" -r 40 -a 0x0ff8
sed 's/^/  /' <<<"$board_out"
expect "vessik -r's exit status" 0 "$board_status"
expect "vessik -r 40 -a 0x0ff8" "00 00 00 00 00 00 00 00 $(printf '0B AD C0 DE %.0s' $(seq 8))" \
  "$(paste -sd ' ' <<<"$board_out" | tr -s ' ')"

echo "\$ vessik -R"
board_run "$board_vessik" -R
echo "  $board_out"
echo "  exit status: $board_status"
expect "vessik -R's exit status" 0 "$board_status"

echo "\$ vessik -r 16   (no address)"
board_run "$board_vessik" -r 16
sed 's/^/  /' <<<"$board_out"
echo "  exit status: $board_status (-22 as the shell sees it)"
expect "vessik -r 16's exit status" 234 "$board_status"
expect "vessik -r 16" "No host address specified, aborting." "$board_out"
