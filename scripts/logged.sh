# Sourced by the scripts of this checkout. Logs live in build/logs of the
# checkout itself, so two clones or two users on one machine never write to
# one file.
TAVRO_LOGS="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/logs"

# run_logged NAME COMMAND...: runs COMMAND with its output in
# build/logs/NAME.log; when it fails, prints the log's last lines and the
# log's path, and returns the command's exit status.
run_logged() {
  local log="$TAVRO_LOGS/$1.log" rc=0
  shift
  mkdir -p "$TAVRO_LOGS"
  "$@" >"$log" 2>&1 || rc=$?
  if [ "$rc" -ne 0 ]; then
    tail -n 60 "$log" >&2
    echo "failed (exit $rc): $*" >&2
    echo "full log: $log" >&2
  fi
  return "$rc"
}
