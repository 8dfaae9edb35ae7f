#!/usr/bin/env bash
# Writes the datagrams captured from net-snmp (captured.inc) as seed files
# for the SNMP fuzz targets:
#   OUT/decode/NAME  the datagram as it came off the wire
#   OUT/table/NAME   the same behind the table target's column choices
#                    (a count and one byte per column, see table_fuzz.cpp)
#   make-seeds.sh CAPTURED_INC OUT
set -euo pipefail
inc="$1"; out="$2"
rm -rf "$out"; mkdir -p "$out/decode" "$out/table"
awk '/= \{/ { name = $4; inside = 1; next }
     /^\};/ { print name, bytes; bytes = ""; inside = 0; next }
     inside { for (i = 1; i <= NF; ++i) { b = $i; sub(",", "", b); sub("0x", "\\x", b); bytes = bytes b } }' "$inc" |
while read -r name bytes; do
  printf '%b' "$bytes" >"$out/decode/$name"
  # Four columns: text under k0, integer under k1, appended text under k2, data under k3.
  printf '\x04\x01\x0a\x13\x1d%b' "$bytes" >"$out/table/$name"
done
