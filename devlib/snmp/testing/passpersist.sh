#!/bin/bash
# snmpd pass_persist agent for the tests: serves a few objects under
# .1.3.6.1.4.1.32473.2 and appends every set it is given, in arrival order,
# to the file named by its first argument.
log="$1"
declare -A kind value
kind[.1.3.6.1.4.1.32473.2.1.0]=string;  value[.1.3.6.1.4.1.32473.2.1.0]="initial"
kind[.1.3.6.1.4.1.32473.2.2.0]=integer; value[.1.3.6.1.4.1.32473.2.2.0]=0
answer_get() {
  if [[ -n "${kind[$1]+x}" ]]; then
    printf '%s\n%s\n%s\n' "$1" "${kind[$1]}" "${value[$1]}"
  else
    echo NONE
  fi
}
answer_set() {
  local t="${2%% *}" v="${2#* }"
  case "${kind[$1]:-none}:$t" in
    string:string|string:octet) value[$1]="${v//\"/}"; echo DONE ;;
    integer:integer) value[$1]="$v"; echo DONE ;;
    none:*) echo not-writable ;;
    *) echo wrong-type ;;
  esac
}
source "${BASH_SOURCE[0]%/*}/passpersist-loop.sh"
