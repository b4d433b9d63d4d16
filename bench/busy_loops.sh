# Busy loops for the thread benchmarks, sourced by their scripts (POSIX sh and bash alike): other
# programs' work on the machine, each loop a shell spinning on one core.
#
#   start_busy N    starts N loops in the background and stops them when the script exits
#   stop_busy       stops them (each by its own process id), as the script's exit does
busy_pids=""
stop_busy() {
  for pid in $busy_pids; do kill "$pid" 2>/dev/null || true; done
  busy_pids=""
}
start_busy() {
  trap stop_busy EXIT INT TERM
  i=0
  while [ "$i" -lt "$1" ]; do
    sh -c 'while :; do :; done' &
    busy_pids="$busy_pids $!"
    i=$((i + 1))
  done
  if [ "$1" -gt 0 ]; then echo "$1 busy loops running"; fi
}
