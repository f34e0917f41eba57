#!/usr/bin/env bash
# Runs a benchmark once and checks that it ran to its end: exit status 0 and, as its last
# line, the summary of name=value pairs, holding each pair given with --expect. Speed is not
# judged here.
# Usage: smoke-run.sh [--expect NAME=VALUE]... PROGRAM [ARGS...]
set -u
expected=()
while [ "${1:-}" = "--expect" ]; do
  expected+=("$2")
  shift 2
done
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
run() {
  "$@" >"$out" 2>"$err"
  status=$?
  cat "$out"
  cat "$err" >&2
}
run "$@"
# LeakSanitizer's own tracer now and then crashes at exit after the bench ran to its end (as
# tests/support/run-on-own-display.sh says for the suites); such a run is made again, up to
# twice, not counted as the bench's.
for _ in 1 2; do
  if [ "$status" -ne 0 ] && grep -q "Tracer caught signal" "$err" \
    && grep -Eq '^[A-Za-z_][A-Za-z0-9_.]*=' "$out"; then
    echo "smoke-run: the leak checker's tracer crashed after the bench ended; running it again" >&2
    run "$@"
  fi
done
if [ "$status" -ne 0 ]; then
  echo "smoke-run: $1 ended with status $status" >&2
  exit 1
fi
last=$(grep -v '^[[:space:]]*$' "$out" | tail -n 1)
pair='[A-Za-z_][A-Za-z0-9_.]*=[^[:space:]=]+'
if ! [[ $last =~ ^$pair([[:space:]]+$pair)*$ ]]; then
  echo "smoke-run: the last line is not a summary of name=value pairs: $last" >&2
  exit 1
fi
for want in "${expected[@]}"; do
  if ! [[ " $last " == *" $want "* ]]; then
    echo "smoke-run: the summary does not hold $want: $last" >&2
    exit 1
  fi
done
