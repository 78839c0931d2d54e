#!/usr/bin/env bash
# The demo of ./dev without a display: the script's own functions (sourced) with the real
# simulator on this test's loopback network and a stand-in for the program that only writes
# down that it ran and which discovery address it was given.
#
# - The demo starts its program only against a farm of its own: when another farm holds its
#   device addresses or its discovery address (a demo running already), it says so, stops with
#   a non-zero exit and never starts the program.
# - Without a display (and no platform chosen that needs none) the demo's display check stops
#   it, which ./dev runs before it installs, builds or starts anything.
#
#   demofarm_test.sh DEVSIM
set -euo pipefail
devsim=$(realpath "$1")
# Sourced: the functions only; it moves to the checkout.
source "$(dirname "$0")/../../dev"

work=$(mktemp -d)
other_pid=
cleanup() {
  if [ -n "$other_pid" ]; then
    kill "$other_pid" 2>/dev/null || true
    wait "$other_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The demo's build folder: the simulator, and a program folder whose program is the stand-in.
demo_build=$work/build
demo_base=127.212.1.1
demo_discovery=127.212.0.1
mkdir -p "$demo_build/sim" "$demo_build/tarrow"
ln -s "$devsim" "$demo_build/sim/devsim"
printf '<?xml version="1.0"?>\n<Config>\n  <Company>0</Company>\n</Config>\n' >"$demo_build/tarrow/config.xml"
printf '[Device]\nDefaultPassword=Admin123\n' >"$demo_build/tarrow/defaults.ini"
cat >"$demo_build/tarrow/Tarrow" <<'EOF'
#!/bin/sh
echo "$TQSDK_DISCOVERY_ADDR" >>"$APPDATA/program-ran"
EOF
chmod +x "$demo_build/tarrow/Tarrow"
ran="$demo_build/demo/tarrow/program-ran"

# Another farm, as another demo would hold it: N devices from BASE, discovery on DISCOVERY.
start_other() { # n base discovery
  local log="$work/other.log"
  "$devsim" --farm "$1" --base "$2" --discovery-addr "$3" >"$log" 2>&1 &
  other_pid=$!
  for _ in $(seq 1 600); do
    grep -q "devices up" "$log" && return 0
    kill -0 "$other_pid" 2>/dev/null || break
    sleep 0.05
  done
  cat "$log" >&2
  return 1
}
stop_other() {
  [ -n "$other_pid" ] || return 0
  kill "$other_pid" 2>/dev/null || true
  wait "$other_pid" 2>/dev/null || true
  other_pid=
}

# name | the other farm (n base discovery, or "-" for none) | the demo starts its program
cases=(
  "alone|-|yes"
  "another demo's farm of the same size|5 127.212.1.1 127.212.0.1|no"
  "a smaller farm on the first addresses, discovery free|2 127.212.1.1 127.212.0.2|no"
  "discovery address held, device addresses free|1 127.212.2.1 127.212.0.1|no"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name other starts <<<"$row"
  rm -f "$ran"
  if [ "$other" != "-" ]; then
    # shellcheck disable=SC2086
    start_other $other || { fail "$name: the other farm did not start"; continue; }
  fi
  status=0
  (DEMO_DEVICES=5 demo Tarrow "") >"$work/out" 2>"$work/err" || status=$?
  stop_other
  if [ "$starts" = yes ]; then
    [ "$status" -eq 0 ] || fail "$name: exit $status: $(cat "$work/err")"
    [ "$(cat "$ran" 2>/dev/null)" = "$demo_discovery" ] || fail "$name: the program did not run once against the demo's discovery address"
    grep -q "devsim: 5 devices up" "$work/out" || fail "$name: the farm's line is missing"
  else
    [ "$status" -ne 0 ] || fail "$name: exit 0"
    grep -q "another demo running?" "$work/err" || fail "$name: no word of another demo: $(cat "$work/err")"
    [ ! -e "$ran" ] || fail "$name: the program was started against another farm"
  fi
done

# The display check: name | DISPLAY | WAYLAND_DISPLAY | QT_QPA_PLATFORM | passes
displays=(
  "none||||no"
  "X11|:0|||yes"
  "Wayland||wayland-0||yes"
  "xcb asked for, no display|||xcb|no"
  "a platform without a display asked for|||offscreen|yes"
)
for row in "${displays[@]}"; do
  IFS='|' read -r name x11 wayland platform passes <<<"$row"
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ${x11:+DISPLAY=$x11} ${wayland:+WAYLAND_DISPLAY=$wayland} \
    ${platform:+QT_QPA_PLATFORM=$platform} bash -c 'source ./dev && demo_display' 2>"$work/err" || status=$?
  if [ "$passes" = "yes" ]; then
    [ "$status" -eq 0 ] || fail "display $name: refused: $(cat "$work/err")"
  else
    [ "$status" -ne 0 ] || fail "display $name: passed"
    grep -q "needs a display" "$work/err" || fail "display $name: no word of the display"
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "demo farm check: all cases pass"
