#!/bin/bash
# snmpd pass_persist agent playing a machine in wireless setup mode: serves
# its active interface and the wireless interface's index under
# .1.3.6.1.4.1.32473.2, takes the wireless and TCP/IP sets, and appends every
# set it is given, in arrival order, to the file named by its first argument.
# Arguments: log file, active interface, wireless index, and an object to
# refuse ("-" for none).
log="$1"; active="$2"; index="$3"; refuse="$4"
E=.1.3.6.1.4.1.32473.2
declare -A kind value
for o in 4.3.1.101.1.0 4.3.100.11.1.3.0 4.3.100.11.11.102.1.0 4.3.100.11.11.101.11.1.4.1 4.3.1240.5.2.12.0; do
  kind[$E.$o]=octets
done
for o in 4.3.100.11.1.2.0 4.3.100.11.1.4.0 4.3.100.11.11.11.0 4.3.100.11.11.1.0 4.3.100.11.11.101.1.0 \
         4.3.100.11.11.101.11.1.2.1 4.3.100.11.11.101.11.1.3.1 4.4.1240.5.2.1.1.4.$index 4.3.100.11.11.21.0; do
  kind[$E.$o]=integer
done
answer_get() {
  case "$1" in
    "$E.4.4.1240.1.2.0") printf '%s\ninteger\n%s\n' "$1" "$active" ;;
    "$E.4.4.1240.1.5.1.2.2") printf '%s\ninteger\n%s\n' "$1" "$index" ;;
    *)
      # snmpd asks for an object before it lets a set through.
      case "${kind[$1]:-none}" in
        integer) printf '%s\ninteger\n%s\n' "$1" "${value[$1]:-0}" ;;
        octets) printf '%s\nstring\n%s\n' "$1" "${value[$1]:-}" ;;
        *) echo NONE ;;
      esac ;;
  esac
}
answer_set() {
  local t="${2%% *}"
  if [[ "$1" == "$refuse" ]]; then echo not-writable
  else
    case "${kind[$1]:-none}:$t" in
      octets:string|octets:octet|integer:integer)
        [[ "$t" == integer ]] && value[$1]="${2#* }"
        echo DONE ;;
      none:*) echo not-writable ;;
      *) echo wrong-type ;;
    esac
  fi
}
source "${BASH_SOURCE[0]%/*}/../../../devlib/snmp/testing/passpersist-loop.sh"
