#!/bin/bash
# snmpd pass_persist agent standing in for the machine's cloud objects (all
# integers). Appends every set, in arrival order, to the file named by its
# first argument; further arguments name objects that refuse sets.
log="$1"; shift
declare -A value readonly
value[.1.3.6.1.4.1.32473.2.4.3.32473.5.36.32.0]=0     # cloud service switch
value[.1.3.6.1.4.1.32473.2.4.3.32473.5.44.3.1.5.1]=0  # cloud server setting
value[.1.3.6.1.4.1.32473.2.4.3.32473.5.44.3.1.4.1]=1  # cloud server supported
for oid in "$@"; do readonly[$oid]=1; done
while IFS= read -r cmd; do
  case "$cmd" in
    PING) echo PONG ;;
    get)
      IFS= read -r oid
      if [[ -n "${value[$oid]+x}" ]]; then
        printf '%s\ninteger\n%s\n' "$oid" "${value[$oid]}"
      else
        echo NONE
      fi ;;
    getnext) IFS= read -r oid; echo NONE ;;
    set)
      IFS= read -r oid
      IFS= read -r typed
      printf '%s %s\n' "$oid" "$typed" >>"$log"
      if [[ -z "${value[$oid]+x}" || -n "${readonly[$oid]+x}" ]]; then
        echo not-writable
      elif [[ "${typed%% *}" != integer ]]; then
        echo wrong-type
      else
        value[$oid]="${typed#* }"; echo DONE
      fi ;;
    *) ;;  # snmpd sends an empty line after each set
  esac
done
