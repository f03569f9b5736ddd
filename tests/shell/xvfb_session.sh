# Sourced by the scripts that start the real application: a private Xvfb display and session
# bus in the folder $work, and the clean-up of everything they started.

xvfb_pid="" bus_pid="" app_pid=""
session_cleanup() {
  [ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}

# wait_for SECONDS COMMAND...: retries the command every 0.1 s until it succeeds
wait_for() {
  local limit=$(($1 * 10)) i; shift
  for ((i = 0; i < limit; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# Starts Xvfb (a screen of $XVFB_SCREEN, 1600x1000x24 unless set) and a session bus and exports
# DISPLAY and DBUS_SESSION_BUS_ADDRESS. A display
# counts as started only once a client has been served on it (a server that wrote its number
# and then died, or never answers, is started again, three tries in all); it is never reset
# between clients, so the probe that served leaves it as it found it.
# Prints the reason and returns non-zero when either does not come up.
start_display_and_bus() {
  local try i number=""
  for ((try = 1; try <= 3; try++)); do
    : >"$work/display"
    # no auto-repeat (-r): on a loaded machine a key typed by xdotool may be held past the
    # repeat delay, and the server would type it twice
    Xvfb -displayfd 3 -screen 0 "${XVFB_SCREEN:-1600x1000x24}" -nolisten tcp -noreset -r 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    for ((i = 0; i < 200; i++)); do
      [ -s "$work/display" ] && break
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    number="$(head -n1 "$work/display")"
    if [ -n "$number" ]; then
      for ((i = 0; i < 100; i++)); do
        DISPLAY=":$number" timeout 10 xdpyinfo >/dev/null 2>&1 && break 2
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
      done
    fi
    kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null
    cp "$work/xvfb.log" "$work/xvfb-try$try.log" 2>/dev/null
    xvfb_pid="" number=""
  done
  [ -n "$number" ] || { echo "Xvfb did not start:"; cat "$work"/xvfb-try*.log 2>/dev/null; return 1; }
  export DISPLAY=":$number"
  local bus_info
  bus_info="$(dbus-daemon --session --fork --print-address=1 --print-pid=1 --address="unix:path=$work/bus")" \
    || { echo "no session bus"; return 1; }
  export DBUS_SESSION_BUS_ADDRESS="$(printf '%s\n' "$bus_info" | sed -n 1p)"
  bus_pid="$(printf '%s\n' "$bus_info" | sed -n 2p)"
}

# display_report: the display's state, for a failure's message
display_report() {
  echo "--- display ${DISPLAY:-(none)}, ${SECONDS} s into the test"
  if [ -n "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2>/dev/null; then echo "Xvfb is running"; else echo "Xvfb has ended"; fi
  timeout 10 xdpyinfo >/dev/null 2>&1 && echo "the display answers" || echo "the display does not answer"
  cat "$work"/xvfb-try*.log "$work/xvfb.log" 2>/dev/null | tail -n 20
}

# window_shown: prints the id of the mapped window titled "Vozododer" (fails while there is none)
window_shown() {
  local w
  for w in $(xdotool search --name '^Vozododer$' 2>/dev/null); do
    xwininfo -id "$w" | grep -q 'Map State: IsViewable' && { echo "$w"; return 0; }
  done
  return 1
}

# found_no_display LOG: whether a program's output says it could open no display (the
# application's own words, or GTK's)
found_no_display() { grep -qE "no display could be opened|cannot open display" "$1" 2>/dev/null; }

# restart_display_after_loss: reports that the application found no display on a display that
# had answered, and starts the display and the bus again. Such a loss is the test machine's
# fault, not the application's: the caller then starts the application once more.
restart_display_after_loss() {
  { echo "the application found no display; starting the display again"; display_report; } >&2
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && { kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; }
  bus_pid="" xvfb_pid=""
  start_display_and_bus >&2
}

# launch_app LOG COMMAND...: starts the application in the background (app_pid), its output in
# LOG and its bridge trace new in $work/trace.jsonl, and returns once it has traced its first
# bridge call or ended (at most 30 s). When it ends at once saying it found no display, the
# display is started again and so is it, once.
launch_app() {
  local log="$1" attempt
  shift
  for attempt in 1 2; do
    rm -f "$work/trace.jsonl"
    "$@" >"$log" 2>&1 &
    app_pid=$!
    wait_for 30 app_traced_or_ended
    if [ "$attempt" = 1 ] && ! kill -0 "$app_pid" 2>/dev/null && found_no_display "$log"; then
      restart_display_after_loss || return 1
      continue
    fi
    return 0
  done
}
app_traced_or_ended() { [ -s "$work/trace.jsonl" ] || ! kill -0 "$app_pid" 2>/dev/null; }
