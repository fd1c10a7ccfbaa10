#!/bin/sh
# Runs the C# example as a user would, against the two modules run_c_program.sh simulates, and
# checks every line it prints.
#   check_list_modules.sh RUN_C_PROGRAM MONO TESSARO_SIM LIST_MODULES_EXE
set -eu
run=$1 mono=$2 simulator=$3 program=$4
expected="COM3: TQM-5502AI, firmware 1.00, 2 channels
  channel 0: 1.250 (0..10 V)
  channel 1: -12.000 (4..20 mA)
COM4: TQM-5508AI, firmware 1.00, 8 channels
  channel 0: 1.000 (0..10 V)
  channel 1: 2.000 (0..10 V)
  channel 2: 3.000 (0..10 V)
  channel 3: 4.000 (0..10 V)
  channel 4: 5.000 (0..10 V)
  channel 5: 6.000 (0..10 V)
  channel 6: 7.000 (0..10 V)
  channel 7: 8.000 (0..10 V)"
actual=$("$run" "$mono" "$simulator" "$program") || { echo "$actual"; exit 1; }
if [ "$actual" != "$expected" ]; then
    printf 'expected:\n%s\ngot:\n%s\n' "$expected" "$actual"
    exit 1
fi
echo "$actual"
