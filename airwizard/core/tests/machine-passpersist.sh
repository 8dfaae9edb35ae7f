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
while IFS= read -r cmd; do
  case "$cmd" in
    PING) echo PONG ;;
    get)
      IFS= read -r oid
      case "$oid" in
        "$E.4.4.1240.1.2.0") printf '%s\ninteger\n%s\n' "$oid" "$active" ;;
        "$E.4.4.1240.1.5.1.2.2") printf '%s\ninteger\n%s\n' "$oid" "$index" ;;
        *)
          # snmpd asks for an object before it lets a set through.
          case "${kind[$oid]:-none}" in
            integer) printf '%s\ninteger\n%s\n' "$oid" "${value[$oid]:-0}" ;;
            octets) printf '%s\nstring\n%s\n' "$oid" "${value[$oid]:-}" ;;
            *) echo NONE ;;
          esac ;;
      esac ;;
    getnext) IFS= read -r oid; echo NONE ;;
    set)
      IFS= read -r oid
      IFS= read -r typed
      printf '%s %s\n' "$oid" "$typed" >>"$log"
      t="${typed%% *}"
      if [[ "$oid" == "$refuse" ]]; then echo not-writable
      else
        case "${kind[$oid]:-none}:$t" in
          octets:string|octets:octet|integer:integer)
            [[ "$t" == integer ]] && value[$oid]="${typed#* }"
            echo DONE ;;
          none:*) echo not-writable ;;
          *) echo wrong-type ;;
        esac
      fi ;;
    *) ;;  # snmpd sends an empty line after each set
  esac
done
