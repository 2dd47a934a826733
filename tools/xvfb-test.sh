#!/usr/bin/env bash
# Runs one test program under a virtual X server of its own and returns the
# program's exit status. xvfb-run -a picks its display number by looking for
# lock files, so tests started side by side can pick the same number, and the
# X server's own lock check can then let a second server take over the first
# one's socket: the first test loses its display. Here the servers start one
# at a time (a lock held until the server is ready), and each chooses the
# first free number itself (-displayfd). The server never resets: by default
# it does when its last client leaves, and a client connecting meanwhile (a
# test polling the display while the program it started connects) is
# refused.
set -uo pipefail

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkfifo "$scratch/display"

{
  flock 9
  Xvfb -displayfd 8 -nolisten tcp -noreset -screen 0 1280x1024x24 8>"$scratch/display" 9>&- >/dev/null 2>&1 &
  server=$!
  # The server writes its number once it accepts connections; a server that
  # fails closes the pipe with nothing written.
  read -r display <"$scratch/display"
} 9>"${TMPDIR:-/tmp}/velmoran-xvfb.lock"

if [ -z "${display:-}" ]; then
  echo "xvfb-test: the virtual X server did not start" >&2
  exit 1
fi

DISPLAY=":$display" "$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit $status
