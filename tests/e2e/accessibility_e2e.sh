#!/usr/bin/env bash
# End to end under Xvfb with trayer, on a private session bus and its
# accessibility bus (at-spi2-core), read as a screen reader reads it (AT-SPI,
# a11y_probe.py): the status window is a frame named "Orvel Kestravon Server"
# and its description is the status text it draws, while a job played by
# kestravon-ctl prints ("Printing... Report" and "Page 2 of 5"), back at idle
# and at paper out ("Attention:  Printer is out of paper."); each new text is
# announced, once. Each description is read while the text panel shows the
# same picture before and after, and a picture is never shown under two
# descriptions nor one description with two pictures. The three caption
# buttons are named for what they do and Press works as a click; Device
# Information's texts are readable. Keyboard: Shift+F10 and the Menu key open
# the window's menu, Alt+F4 asks the close question of a server machine (read
# from the box), No keeps the program, Yes ends it. Run it under
# dbus-run-session: headless, the session bus is all it needs. With
# QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 the status server asks the bus for the
# accessibility bus (org.a11y.Bus), which the bus starts (at-spi-bus-launcher,
# then at-spi2-registryd); no desktop setting and no screen reader are needed,
# and all of it ends with the session bus.
source "$(dirname "$0")/lib.sh"
begin_e2e "$@"
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "no session bus: run this test under dbus-run-session"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
probe() { /usr/bin/python3 "$(dirname "$0")/a11y_probe.py" "$@"; }
start_tray

"$bin/kestravon-ctl" setup server --device-model 11 --device-name "Kestravon R200" --port 1 --port-mode 3 >/dev/null \
  || fail "kestravon-ctl setup server failed"
start_jobd
start_status_server
wait_for 10 probe name || fail "the status window is not on the accessibility bus: $(probe name 2>&1)"

# ---- The window and its buttons ----
[ "$(probe name)" = 'frame|Orvel Kestravon Server' ] || fail "the status window reads as '$(probe name)'"
expected_buttons='push button|Go To Manager|Press
push button|Minimize|Press
push button|Close|Press'
[ "$(probe buttons)" = "$expected_buttons" ] || fail "the caption buttons read: $(probe buttons)"

# ---- The description follows what is drawn ----
# A description is read while the text panel shows the same picture before
# and after the read (`picture`, `description`); a picture met before must
# come with the same description, and a description with the same picture.
# A contradiction is kept in a file, since wait_for silences what it runs.
declare -A seen pictured
contradictions=$E2E_TMP/contradictions
contradicted() { echo "$1" >>"$contradictions"; }
check_contradictions() { [ ! -s "$contradictions" ] || fail "$(cat "$contradictions")"; }
read_pair() {
  local before
  before=$(text_now)
  description=$(probe description) || return 1
  picture=$(text_now)
  [ "$before" = "$picture" ] || return 1
  [ "${seen[$description]:-$picture}" = "$picture" ] \
    || { contradicted "'$description' was read with two different pictures of the text"; return 1; }
  [ "${pictured[$picture]:-$description}" = "$description" ] \
    || { contradicted "one picture of the text was read as '${pictured[$picture]}' and as '$description'"; return 1; }
  seen[$description]=$picture
  pictured[$picture]=$description
}
described_as() { read_pair && [ "$picture" = "$1" ] && [ "$description" = "$2" ]; }
expect_description() {
  wait_for 5 described_as "$1" "$2" && return 0
  check_contradictions
  keep_text "$3"
  fail "the $3 text is described as '$(probe description)', not '$2'"
}

sleep 2  # past the first server event, whose refresh repaints the window
idle=$(next_text) || fail "the status text did not settle"
expect_description "$idle" 'Idle...  ' idle

probe announced 60 >"$E2E_TMP/announced" 2>&1 &
listener=$!
E2E_PIDS+=("$listener")
wait_for 10 grep -q listening "$E2E_TMP/announced" || fail "the announcement listener did not start"

# The job is read over and over from its start to its end, so that a loaded
# machine misses no page: each page read as it is drawn.
"$bin/kestravon-ctl" job print --name Report --pages 5 --interval-ms 4000 --detach >/dev/null \
  || fail "kestravon-ctl job print failed"
job_read=$E2E_TMP/job-read
: >"$job_read"
job_over() { grep -qv '^Idle' "$job_read" && [ "$(tail -1 "$job_read")" = 'Idle...  ' ]; }
deadline=$((SECONDS + 40))
until job_over; do
  [ $SECONDS -lt $deadline ] || fail "the played job did not end; read: $(cat "$job_read")"
  read_pair || { check_contradictions; continue; }
  echo "$description" >>"$job_read"
  [ "$description" != 'Printing... Report\nPage 2 of 5' ] || keep_text page-2
done
for page in 1 2; do
  grep -qxF "Printing... Report\nPage $page of 5" "$job_read" \
    || fail "page $page was not read as \"Printing... Report\" and \"Page $page of 5\"; read: $(cat "$job_read")"
done
[ "$picture" = "$idle" ] || fail "the idle text after the job is not the one before it"
cp "$job_read" "$artifacts/job-read.txt"

"$bin/kestravon-ctl" device bits 1036 --set 0x40 >/dev/null || fail "kestravon-ctl device bits failed"
paper_out=$(next_text "$idle") || fail "paper out is not shown"
paper_out_text='Attention:  Printer is out of paper.\nPlease add paper and press RESUME button.'
expect_description "$paper_out" "$paper_out_text" paper-out
keep_text paper-out
"$bin/kestravon-ctl" device bits 1036 --clear 0x40 >/dev/null || fail "kestravon-ctl device bits failed"
wait_for 10 text_is "$idle" || fail "paper out did not clear"
expect_description "$idle" 'Idle...  ' after-paper-out

kill "$listener" 2>/dev/null || true
for text in 'Printing... Report\nPage 2 of 5' "$paper_out_text" 'Idle...  '; do
  grep -qxF "$text" "$E2E_TMP/announced" || fail "'$text' was not announced; heard: $(cat "$E2E_TMP/announced")"
done
# A repaint that shows the same text says nothing again.
awk 'NR > 1 && $0 == previous {exit 1} {previous = $0}' "$E2E_TMP/announced" \
  || fail "a text was announced twice in a row: $(cat "$E2E_TMP/announced")"

# ---- Keyboard: the menu, and Device Information read out ----
for keys in shift+F10 Menu; do
  press_in "$(status_window)" "$keys"
  wait_for 5 popup_menu || fail "$keys opened no menu"
  menu=$(popup_menu)
  wait_for 5 drawn "$menu" || fail "the menu of $keys was not drawn"
  import -window "$menu" "$artifacts/menu-$keys.png" 2>/dev/null || true
  dismiss
done
open_window_menu
choose i
wait_for 10 has_window 'Kestravon Device Information' || fail "Device Information did not open"
expected_texts='Connected device is:
Kestravon R200
Device connected to:
LPT1: (ECP Printer Port)
OK'
dialog_reads() { [ "$(probe texts 'Kestravon Device Information' | sort)" = "$(sort <<<"$expected_texts")" ]; }
wait_for 5 dialog_reads || fail "Device Information reads: $(probe texts 'Kestravon Device Information' 2>&1)"
press_in "$(windows_named 'Kestravon Device Information' | head -1)" Return
dialog_gone() { ! has_window 'Kestravon Device Information'; }
wait_for 5 dialog_gone || fail "Device Information did not close on Return"

# ---- Press on a caption button works as its click ----
status_hidden() { is_unmapped "$(status_window)"; }
status_shown() { is_viewable "$(status_window)"; }
probe press Minimize || fail "Minimize cannot be pressed"
wait_for 5 status_hidden || fail "Minimize pressed from the accessibility bus did not hide the window"
"$bin/kestravon-server" 2>>"$E2E_TMP/second.err" || fail "the second start failed: $(cat "$E2E_TMP/second.err")"
wait_for 5 status_shown || fail "the window did not come back"

# ---- Alt+F4 asks the close question; No keeps the program, Yes ends it ----
question='This operation will shutdown Kestravon system.\nAre you sure you want to close Kestravon Server?'
shutdown_state() { ctl_field value server get 6008; }
question_reads() { grep -qxF "$question" <<<"$(probe texts 'Kestravon Server')"; }
for answer in n y; do
  press_in "$(status_window)" alt+F4
  wait_for 10 has_window 'Kestravon Server' || fail "Alt+F4 did not ask the close question"
  wait_for 5 question_reads || fail "the question reads: $(probe texts 'Kestravon Server' 2>&1)"
  [ "$(shutdown_state)" = 1 ] || fail "the shutdown state is not 1 while the question is open"
  box=$(windows_named 'Kestravon Server' | head -1)
  wait_for 5 drawn "$box" || fail "the question was not drawn"
  [ "$answer" = y ] || import -window root "$artifacts/alt-f4-question.png"
  press_in "$box" "$answer"
  if [ "$answer" = n ]; then
    box_gone() { ! has_window 'Kestravon Server'; }
    wait_for 5 box_gone || fail "the question stayed after No"
    [ "$(shutdown_state)" = 0 ] || fail "No left the shutdown state at $(shutdown_state)"
    has_ended "$server" && fail "the program ended after No"
  fi
done
wait_for 20 has_ended "$server" || fail "the program did not end after Yes"
wait "$server" || fail "the program ended with status $? after Yes"
[ "$(shutdown_state)" = 3 ] || fail "the shutdown state is $(shutdown_state) after the close, not 3"
echo "PASS"
