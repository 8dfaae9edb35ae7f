#!/bin/bash
# snmpd pass_persist agent for the tests: serves a few objects under
# .1.3.6.1.4.1.32473.2 and appends every set it is given, in arrival order,
# to the file named by its first argument.
log="$1"
declare -A kind value
kind[.1.3.6.1.4.1.32473.2.1.0]=string;  value[.1.3.6.1.4.1.32473.2.1.0]="initial"
kind[.1.3.6.1.4.1.32473.2.2.0]=integer; value[.1.3.6.1.4.1.32473.2.2.0]=0
while IFS= read -r cmd; do
  case "$cmd" in
    PING) echo PONG ;;
    get)
      IFS= read -r oid
      if [[ -n "${kind[$oid]+x}" ]]; then
        printf '%s\n%s\n%s\n' "$oid" "${kind[$oid]}" "${value[$oid]}"
      else
        echo NONE
      fi ;;
    getnext) IFS= read -r oid; echo NONE ;;
    set)
      IFS= read -r oid
      IFS= read -r typed
      printf '%s %s\n' "$oid" "$typed" >>"$log"
      t="${typed%% *}"
      v="${typed#* }"
      case "${kind[$oid]:-none}:$t" in
        string:string|string:octet) value[$oid]="${v//\"/}"; echo DONE ;;
        integer:integer) value[$oid]="$v"; echo DONE ;;
        none:*) echo not-writable ;;
        *) echo wrong-type ;;
      esac ;;
    *) ;;  # snmpd sends an empty line after each set
  esac
done
