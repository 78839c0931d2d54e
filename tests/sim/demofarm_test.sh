#!/usr/bin/env bash
# The demo of ./dev without a display: the script's own functions (sourced) with the real
# simulator on this test's loopback network and a stand-in for the program that only writes
# down that it ran, with which discovery address and first-login probe port, and, when told,
# stays until the test lets it go (a demo that keeps running).
#
# - The demo starts its program only against a farm of its own: when another farm holds its
#   device addresses or its discovery address (a demo running already), it says so in one line
#   that names where the farm's log is, stops with a non-zero exit and never starts the program.
# - A second demo of the same program beside a running one writes nothing of the running one's
#   folder (settings file, packs, CA, log): the running farm's HTTPS devices still verify
#   against the folder's CA, and the next demo without a company keeps the running one's.
# - The demo names the day's upgrade records workbook by its file name, the day's date.
# - The program is pointed at the farm's first-login probe, which the farm answers there.
# - A demo as another company than the last one begins on that company's own protocol (the
#   settings file says it as the program starts), whatever protocol the last company saved; the
#   same company, named or kept, begins on the protocol saved in its last run; the language
#   saved is left to the program.
# - The display check: without a display named, or with one that does not answer (an X display
#   known to be absent: a TCP display on this test's own loopback network; a Wayland socket
#   that is not there), the demo stops; a display the test starts (Xvfb, a Wayland socket of
#   its own) passes. No display of the machine is ever asked.
#
#   demofarm_test.sh DEVSIM
set -euo pipefail
devsim=$(realpath "$1")
# Sourced: the functions only; it moves to the checkout.
source "$(dirname "$0")/../../dev"

work=$(mktemp -d)
other_pid=
running_pid=
xvfb_pid=
wayland_pid=
cleanup() {
  local pid
  # The running demo stops its farm and program on TERM.
  for pid in "$running_pid" "$other_pid" "$xvfb_pid" "$wayland_pid"; do
    [ -n "$pid" ] || continue
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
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
# The shipped settings file (company 0, protocol 0 saved).
cp dist/config.xml "$demo_build/tarrow/config.xml"
printf '[Device]\nDefaultPassword=Admin123\n' >"$demo_build/tarrow/defaults.ini"
# With DEMO_TEST_STARTED and DEMO_TEST_HOLD (fifos) it says that it runs, then stays until a
# line comes.
cat >"$demo_build/tarrow/Tarrow" <<'EOF'
#!/bin/sh
echo "$TQSDK_DISCOVERY_ADDR" >>"$APPDATA/program-ran"
echo "${TQ_FIRST_LOGIN_PROBE_PORT:-}" >"$APPDATA/program-probe-port"
# The saved protocol and language the program starts with.
saved="$APPDATA/Velkor Config Tool/config.xml"
echo "protocol $(sed -n 's/.*curpro="\([^"]*\)".*/\1/p' "$saved") language $(sed -n 's/.*cursel="\([^"]*\)".*/\1/p' "$saved")" \
  >"$APPDATA/program-settings"
if [ -n "${DEMO_TEST_HOLD:-}" ]; then
  echo running >"$DEMO_TEST_STARTED"
  read -r _ <"$DEMO_TEST_HOLD"
fi
EOF
chmod +x "$demo_build/tarrow/Tarrow"
appdata="$demo_build/demo/tarrow"
ran="$appdata/program-ran"
config="$appdata/Velkor Config Tool/config.xml"
ca="$appdata/Velkor Config Tool/device-ca.pem"
log="$appdata/devsim.log"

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

# A refused demo says why in one line, which names the farm's log, and that log holds what
# the farm said.
check_refusal() { # name status stderr
  local name=$1 status=$2 err=$3 named
  [ "$status" -ne 0 ] || fail "$name: exit 0"
  grep -q "another demo running?" "$err" || fail "$name: no word of another demo: $(cat "$err")"
  [ "$(wc -l <"$err")" -eq 1 ] || fail "$name: more than the reason on stderr: $(head -n 5 "$err")"
  named=$(sed -n "s/.*the farm's log: //p" "$err")
  [ -n "$named" ] && grep -q "unavailable\|cannot listen" "$named" ||
    fail "$name: the farm's log is not named, or does not hold what the farm said: '$named'"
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
  day_before=$(date +%F)
  (DEMO_DEVICES=5 demo Tarrow "") >"$work/out" 2>"$work/err" || status=$?
  day_after=$(date +%F)
  stop_other
  if [ "$starts" = yes ]; then
    [ "$status" -eq 0 ] || fail "$name: exit $status: $(cat "$work/err")"
    [ "$(cat "$ran" 2>/dev/null)" = "$demo_discovery" ] || fail "$name: the program did not run once against the demo's discovery address"
    grep -q "devsim: 5 devices up" "$work/out" || fail "$name: the farm's line is missing"
    # The workbook the demo names is the day's file (the demo may have run over midnight).
    grep -qF "$appdata/Velkor Config Tool/upgrade records/$day_before.xlsx" "$work/out" ||
      grep -qF "$appdata/Velkor Config Tool/upgrade records/$day_after.xlsx" "$work/out" ||
      fail "$name: the day's workbook is not named: $(grep 'upgrade records' "$work/out")"
  else
    check_refusal "$name" "$status" "$work/err"
    [ ! -e "$ran" ] || fail "$name: the program was started against another farm"
  fi
done

# Two demos against one folder: a demo of company 4 keeps running (its program stays), a
# second one as company 33 is refused and touches none of the first one's files.
mkfifo "$work/started" "$work/hold"
rm -f "$ran"
(DEMO_DEVICES=8 DEMO_TEST_STARTED="$work/started" DEMO_TEST_HOLD="$work/hold" demo Tarrow 4) \
  >"$work/running.out" 2>"$work/running.err" &
running_pid=$!
# Open without waiting for the writer; the program's line says the demo's farm is up.
exec 3<>"$work/started"
if ! read -r -t 60 -u 3 _; then
  fail "two demos: the first demo's program did not start: $(cat "$work/running.err")"
else
  # The farm's HTTPS-only device (the fourth) verifies against the folder's CA.
  verifies() {
    curl --noproxy '*' -sS -o /dev/null --max-time 20 --cacert "$ca" \
      "https://127.212.1.4:8443/new-cgi-bin/mediaport.cgi" 2>>"$work/curl.err"
  }
  probe() { # device
    curl --noproxy '*' -sS --max-time 20 "http://127.212.1.$1:$(cat "$appdata/program-probe-port")/new-cgi-bin/mediaport.cgi"
  }
  verifies || fail "two demos: the running farm's HTTPS device does not verify against the folder's CA before"
  # The program is pointed at where the farm answers the first-login probe: the eighth
  # device waits for its first password, the first has one.
  [ -n "${demo_probe_port:-}" ] && [ "$(cat "$appdata/program-probe-port")" = "$demo_probe_port" ] ||
    fail "two demos: the program is not pointed at the farm's first-login probe port"
  probe 8 | grep -q "FirstLoginFlag=1" || fail "two demos: the inactive device's probe does not say so"
  probe 1 | grep -q "FirstLoginFlag=0" || fail "two demos: the activated device's probe does not say so"
  grep -q "<Company>4</Company>" "$config" || fail "two demos: the running demo's settings do not say company 4"
  before=$(cd "$appdata" && find . -type f ! -name program-ran ! -name program-probe-port -printf '%p %s %T@\n' | sort)
  sums=$(cd "$appdata" && find . -type f ! -name program-ran ! -name program-probe-port -exec sha256sum {} + | sort)
  status=0
  (DEMO_DEVICES=8 demo Tarrow 33) >"$work/out" 2>"$work/err" || status=$?
  check_refusal "two demos, the second" "$status" "$work/err"
  after=$(cd "$appdata" && find . -type f ! -name program-ran ! -name program-probe-port -printf '%p %s %T@\n' | sort)
  [ "$before" = "$after" ] ||
    fail "two demos: the refused demo touched the running one's files: $(diff <(echo "$before") <(echo "$after") || true)"
  [ "$sums" = "$(cd "$appdata" && find . -type f ! -name program-ran ! -name program-probe-port -exec sha256sum {} + | sort)" ] ||
    fail "two demos: the running demo's files changed"
  [ "$(wc -l <"$ran")" -eq 1 ] || fail "two demos: the refused demo started its program"
  verifies || fail "two demos: the running farm's HTTPS device no longer verifies against the folder's CA: $(cat "$work/curl.err")"
fi
echo quit >"$work/hold"
exec 3<&-
status=0
wait "$running_pid" || status=$?
running_pid=
[ "$status" -eq 0 ] || fail "two demos: the running demo ended with $status: $(cat "$work/running.err")"
# The next demo without a company keeps the company of the last demo that ran.
status=0
(DEMO_DEVICES=5 demo Tarrow "") >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 0 ] || fail "kept company: exit $status: $(cat "$work/err")"
grep -q "as company 4;" "$work/out" || fail "kept company: not the running demo's company: $(grep 'as company' "$work/out")"
grep -q "<Company>4</Company>" "$config" || fail "kept company: the settings file does not say company 4"

# The protocol each demo begins on, run after run in a fresh folder: name | company given |
# protocol and language the last run saved ("-": as it left them) | protocol and language
# the program starts with. Company 50 starts on protocol 1, 22 offers only 1, 54 and 64
# start on 0.
rm -rf "$appdata"
protocols=(
  "a fresh folder, company 50|50|-|protocol 1 language 0"
  "company 50 again, after its run chose protocol 0|50|0 0|protocol 0 language 0"
  "no company named: the last one's, with its protocol|-|0 0|protocol 0 language 0"
  "company 22|22|-|protocol 1 language 0"
  "company 54, after company 22 saved protocol 1 and a language|54|1 1|protocol 0 language 1"
  "company 64, after company 54 saved protocol 0|64|0 1|protocol 0 language 1"
  "company 50, after company 64 saved protocol 0|50|0 1|protocol 1 language 1"
)
for row in "${protocols[@]}"; do
  IFS='|' read -r name company saved expected <<<"$row"
  [ "$company" = "-" ] && company=
  if [ "$saved" != "-" ]; then
    # As the last run's program saves its choices.
    read -r was_protocol was_language <<<"$saved"
    sed -i "s/curpro=\"[^\"]*\"/curpro=\"$was_protocol\"/; s/cursel=\"[^\"]*\"/cursel=\"$was_language\"/" "$config"
  fi
  status=0
  (DEMO_DEVICES=2 demo Tarrow "$company") >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq 0 ] || { fail "protocol, $name: exit $status: $(cat "$work/err")"; continue; }
  [ "$(cat "$appdata/program-settings")" = "$expected" ] ||
    fail "protocol, $name: the program starts with '$(cat "$appdata/program-settings")', not '$expected'"
done

# The display check: name | DISPLAY | WAYLAND_DISPLAY | QT_QPA_PLATFORM | passes. "X" stands for
# the test's own X server, "W" for its own Wayland socket; 127.212.0.9:0 is an X display on
# this test's loopback network where nothing listens, "gone" a Wayland socket that is not there.
displays=(
  "none||||no"
  "xcb asked for, no display|||xcb|no"
  "a platform without a display asked for|||offscreen|yes"
  "X11, a server that answers|X|||yes"
  "X11, no server behind it|127.212.0.9:0|||no"
  "xcb asked for, no server behind it|127.212.0.9:0||xcb|no"
  "Wayland, a socket that takes connections||W||yes"
  "Wayland, no socket||gone||no"
  "wayland asked for, only X named|X||wayland|no"
)
# The test's own X server (Xvfb finds a free display number and says which).
mkfifo "$work/xvfb"
Xvfb -displayfd 4 -nolisten tcp 4>"$work/xvfb" 2>"$work/xvfb.err" &
xvfb_pid=$!
own_x=
read -r -t 60 own_x <"$work/xvfb" || true
[ -n "$own_x" ] || fail "Xvfb did not start: $(cat "$work/xvfb.err")"
# The test's own Wayland socket: a listener in a runtime folder of its own.
mkdir -m 700 "$work/runtime"
python3 -c '
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind(sys.argv[1]); s.listen(8)
print("listening", flush=True)
while True:
    s.accept()[0].close()
' "$work/runtime/wayland-test" >"$work/wayland.out" &
wayland_pid=$!
for _ in $(seq 1 600); do
  grep -q listening "$work/wayland.out" && break
  sleep 0.05
done
for row in "${displays[@]}"; do
  IFS='|' read -r name x11 wayland platform passes <<<"$row"
  [ "$x11" = X ] && x11=":$own_x"
  [ "$wayland" = W ] && wayland=wayland-test
  for mode in named ask; do
    expect=$passes
    # Without asking, a display named passes whatever is behind it.
    [ "$mode" = named ] && { [ -n "$x11" ] || [ -n "$wayland" ]; } && expect=yes
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$work/runtime" \
      ${x11:+DISPLAY=$x11} ${wayland:+WAYLAND_DISPLAY=$wayland} ${platform:+QT_QPA_PLATFORM=$platform} \
      bash -c 'source ./dev && demo_display "$1"' _ "$([ "$mode" = ask ] && echo ask)" 2>"$work/err" || status=$?
    if [ "$expect" = "yes" ]; then
      [ "$status" -eq 0 ] || fail "display $name ($mode): refused: $(cat "$work/err")"
    else
      [ "$status" -ne 0 ] || fail "display $name ($mode): passed"
      grep -q "needs a display: the program is a window" "$work/err" || fail "display $name ($mode): no word of the display"
    fi
  done
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "demo farm check: all cases pass"
