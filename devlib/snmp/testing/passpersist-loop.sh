# The snmpd pass_persist conversation, sourced by the test agents. The agent
# defines answer_get OID (prints the object's three lines, or NONE) and
# answer_set OID "TYPE VALUE" (prints DONE or the error) and sets $log; every
# set is appended to $log, in arrival order, before it is answered.
while IFS= read -r cmd; do
  case "$cmd" in
    PING) echo PONG ;;
    get) IFS= read -r oid; answer_get "$oid" ;;
    getnext) IFS= read -r oid; echo NONE ;;
    set)
      IFS= read -r oid
      IFS= read -r typed
      printf '%s %s\n' "$oid" "$typed" >>"$log"
      answer_set "$oid" "$typed" ;;
    *) ;;  # snmpd sends an empty line after each set
  esac
done
