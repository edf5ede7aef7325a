# pelnor and vessik on the simulated BMC: pelnor programs a CPLD's
# configuration flash at 0x40 on i2c bus 5 from a 64-page image and the
# flash is read back; vessik writes a pattern to host memory and reads it
# back. Sourced by sim/scenario inside the sandbox ($build: build tree).

board_tmp=$(mktemp -d /run/systemd/sim/board.XXXXXX)
board_preload=$build/sim/hw/libsim-i2c-preload.so

echo
echo "== pelnor (CPLD flash programmer) and vessik (host DMA) =="

cat >"$board_tmp/model.json" <<JSON
{"backing_dir": "$board_tmp", "log": "$board_tmp/hw.log",
 "buses": {"5": {"devices": [{"type": "cpld-flash", "address": 64, "pages": 128, "fill": 90,
                              "busy_reads": 1, "state_file": "$board_tmp/flash.bin"}]}},
 "xdma": {"buffer_size": 65536, "host_size": 1048576,
          "buffer_file": "$board_tmp/xdma-buffer", "host_memory": "$board_tmp/host-memory"}}
JSON
board_run() { SIM_I2C_MODEL=$board_tmp/model.json LD_PRELOAD=$board_preload "$@"; }

head -c 1024 /dev/urandom >"$board_tmp/cpld.img"
echo "\$ pelnor -a 0x40 -s i2c-5 -f cpld.img   (1024 bytes, 64 pages)"
board_run "$build/hw/pelnor/pelnor" -a 0x40 -s i2c-5 -f "$board_tmp/cpld.img" | sed 's/^/  /'
echo "  exit status: ${PIPESTATUS[0]}"
# The state file: a 256-byte header, then the pages.
if cmp -s <(tail -c +257 "$board_tmp/flash.bin" | head -c 1024) "$board_tmp/cpld.img"; then
  echo "flash pages 0-63 hold the image"
else
  echo "flash pages 0-63 differ from the image"
fi
echo "flash page 64 (erased, not programmed): $(tail -c +$((257 + 1024)) "$board_tmp/flash.bin" | head -c 16 | od -An -v -tx1 | tr -s ' ')"
echo "I2C requests: $(grep -c '"op":"transfer"' "$board_tmp/hw.log")"

echo
echo "\$ vessik -w 32 -p -d 0badc0de -a 0x1000"
board_run "$build/hw/vessik/vessik" -w 32 -p -d 0badc0de -a 0x1000
echo "  exit status: $?"
echo "host memory at 0x1000: $(tail -c +$((0x1000 + 1)) "$board_tmp/host-memory" | head -c 32 | od -An -v -tx1 | tr -s ' ')"
echo "\$ vessik -r 40 -a 0x0ff8"
board_run "$build/hw/vessik/vessik" -r 40 -a 0x0ff8 | sed 's/^/  /'
echo "\$ vessik -R"
board_run "$build/hw/vessik/vessik" -R; echo
echo "  exit status: $?"
echo "\$ vessik -r 16   (no address)"
board_status=0
board_run "$build/hw/vessik/vessik" -r 16 2>&1 | sed 's/^/  /' || board_status=${PIPESTATUS[0]}
echo "  exit status: $board_status (-22 as the shell sees it)"

unset -f board_run
unset board_tmp board_preload board_status
ran+=(pelnor vessik)
