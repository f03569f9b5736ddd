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

# Starts Xvfb and a session bus and exports DISPLAY and DBUS_SESSION_BUS_ADDRESS.
# Prints the reason and returns non-zero when either does not come up.
start_display_and_bus() {
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  local i
  for ((i = 0; i < 200; i++)); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "Xvfb did not start"; return 1; }
  export DISPLAY=":$(head -n1 "$work/display")"
  local bus_info
  bus_info="$(dbus-daemon --session --fork --print-address=1 --print-pid=1 --address="unix:path=$work/bus")" \
    || { echo "no session bus"; return 1; }
  export DBUS_SESSION_BUS_ADDRESS="$(printf '%s\n' "$bus_info" | sed -n 1p)"
  bus_pid="$(printf '%s\n' "$bus_info" | sed -n 2p)"
}
