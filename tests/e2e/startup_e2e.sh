#!/usr/bin/env bash
# End to end under Xvfb: the status window's identity, size and place, and a
# second start that hands over to the first copy and ends without a window.
# There is no job server here, so the start fails with message 50, which the
# test answers from outside like a user. (What the first copy does with the
# handover is shown by window_e2e.sh.)
source "$(dirname "$0")/lib.sh"
bin=$1
start_display 1024x768

"$bin/kestravon-server" 2>"$E2E_TMP/first.err" &
first=$!
E2E_PIDS+=($first)

wait_for 20 has_window 'Kestravon Server' || fail "message 50 did not appear"
main=$(windows_named 'Orvel Kestravon Server')
[ "$(echo "$main" | wc -w)" = 1 ] || fail "expected one status window, found: $main"
geometry=$(xwininfo -id "$main")
echo "$geometry" | grep -q 'Width: 280' || fail "width is not 280: $geometry"
echo "$geometry" | grep -q 'Height: 50' || fail "height is not 50: $geometry"
echo "$geometry" | grep -q 'Absolute upper-left X:  744' || fail "not at the right of the work area: $geometry"
echo "$geometry" | grep -q 'Absolute upper-left Y:  718' || fail "not at the bottom of the work area: $geometry"
xprop -id "$main" _NET_WM_STATE _NET_WM_WINDOW_TYPE | grep -q -E 'SKIP_TASKBAR|UTILITY' \
  || fail "the status window would get a taskbar entry"

# A second start finds the first by its title, posts to it and ends.
start=$SECONDS
timeout 10 "$bin/kestravon-server" 2>"$E2E_TMP/second.err" || fail "second start did not end cleanly"
echo "the second start ended after $((SECONDS - start)) s"
grep -q . "$E2E_TMP/second.err" && fail "second start reported: $(cat "$E2E_TMP/second.err")"
[ "$(windows_named 'Orvel Kestravon Server' | wc -w)" = 1 ] || fail "second start made a window"

# Answering message 50 lets the first copy close itself at its next tick.
box=$(windows_named 'Kestravon Server' | head -1)
xdotool windowfocus --sync "$box" 2>/dev/null || true
xdotool key Return
wait_for 10 bash -c "! kill -0 $first" || fail "first copy did not close after the failure message"
wait "$first" || fail "first copy ended with an error"
echo "PASS"
