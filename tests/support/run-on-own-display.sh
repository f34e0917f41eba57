#!/usr/bin/env bash
# Runs one test suite on an X server of its own. Suites that shared one server took each
# other's keyboard focus, pointer and window stacking when run in parallel.
# Usage: run-on-own-display.sh PROGRAM [ARGS...]
# PLINTRA_TEST_SCREEN gives the screen (WIDTHxHEIGHTxDEPTH) for a suite that needs a given one.
set -u
dir=$(mktemp -d)
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$dir"' EXIT
# The server picks a free display itself and writes its number, so parallel starts never collide.
Xvfb -displayfd 3 -screen 0 "${PLINTRA_TEST_SCREEN:-1600x1200x24}" -nolisten tcp 3>"$dir/display" 2>"$dir/server.log" &
server=$!
for _ in $(seq 1 200); do
  [ -s "$dir/display" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
if [ ! -s "$dir/display" ]; then
  echo "run-on-own-display: the X server did not start" >&2
  cat "$dir/server.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$dir/display")"
# A program the suite started and left running when it ended (a failed end-to-end case)
# still holds the output pipe, and tee would wait on it until ctest's timeout: when tee has
# not ended a second after the suite, what still runs on this suite's X server (its clients,
# known by this DISPLAY in their environment) is ended.
# Whether a process runs (a finished child not yet reaped is no longer running).
running() {
  local state
  state=$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)
  [ -n "$state" ] && [ "$state" != Z ]
}
run_suite() {
  rm -f "$dir/tee.pid"
  "$@" > >(echo "$BASHPID" >"$dir/tee.pid"; exec tee "$dir/output") 2>&1
  status=$?
  local tee_pid=""
  for _ in $(seq 1 20); do
    tee_pid=$(cat "$dir/tee.pid" 2>/dev/null)
    [ -n "$tee_pid" ] && break
    sleep 0.05
  done
  [ -n "$tee_pid" ] || return
  for _ in $(seq 1 20); do
    running "$tee_pid" || break
    sleep 0.05
  done
  if running "$tee_pid"; then
    local left=()
    for environ in $(grep -lzx "DISPLAY=$DISPLAY" /proc/[0-9]*/environ 2>/dev/null); do
      pid=${environ#/proc/}
      pid=${pid%/environ}
      [ "$pid" != "$tee_pid" ] && [ "$pid" != "$$" ] && left+=("$pid")
    done
    if [ "${#left[@]}" -gt 0 ]; then
      echo "run-on-own-display: ending what the suite left running: ${left[*]}" >&2
      kill -TERM "${left[@]}" 2>/dev/null
      sleep 1
      kill -KILL "${left[@]}" 2>/dev/null
    fi
  fi
  while running "$tee_pid"; do
    sleep 0.05
  done
}
run_suite "$@"
# LeakSanitizer's own tracer now and then crashes at exit after every test passed (it
# cannot stop the program's threads, more often on a loaded machine; on two busy cores it
# crashed three runs in a row, seconds apart); such a run is made again after a pause, up to
# four times, not counted as ours.
for pause in 2 5 10 20; do
  if [ "$status" -ne 0 ] && grep -q "Tracer caught signal" "$dir/output" \
    && grep -Eq "^Totals: [0-9]+ passed, 0 failed" "$dir/output"; then
    echo "run-on-own-display: the leak checker's tracer crashed after a clean run; running the suite again in ${pause} s" >&2
    sleep "$pause"
    run_suite "$@"
  fi
done
exit "$status"
