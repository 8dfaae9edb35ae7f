#!/usr/bin/env bash
# Builds the decoder's libFuzzer target with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs it for a bounded time, seeded with the
# datagrams captured from net-snmp.
#   run-fuzz.sh SNMP_SOURCE_DIR WORK_DIR SECONDS
# Exit 77 (skipped) when clang cannot build a fuzzer on this machine.
set -euo pipefail
src="$1"; work="$2"; seconds="${3:-20}"
cxx="${QV_FUZZ_CXX:-clang++}"
mkdir -p "$work"
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)

echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$work/probe.cpp"
if ! "$cxx" "${flags[@]}" "$work/probe.cpp" -o "$work/probe" 2>"$work/probe.log"; then
  echo "run-fuzz: $cxx cannot build a fuzzer here; skipped"; cat "$work/probe.log"
  exit 77
fi

"$cxx" "${flags[@]}" -I"$src/include" "$src/fuzz/decode_fuzz.cpp" "$src/src/Ber.cpp" -o "$work/decode_fuzz"

# Seeds: every array of captured.inc as one file.
rm -rf "$work/seeds"; mkdir -p "$work/seeds" "$work/corpus"
awk '/= \{/ { name = $4; inside = 1; next }
     /^\};/ { print name, bytes; bytes = ""; inside = 0; next }
     inside { for (i = 1; i <= NF; ++i) { b = $i; sub(",", "", b); sub("0x", "\\x", b); bytes = bytes b } }' \
  "$src/tests/fixtures/captured.inc" |
while read -r name bytes; do
  # The fuzzer's first byte is the number of prepared bindings.
  printf '\x14%b' "$bytes" >"$work/seeds/$name"
done

cd "$work"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ./decode_fuzz -max_total_time="$seconds" -max_len=1600 -print_final_stats=1 corpus seeds
