#!/usr/bin/env bash
# The shell of the real kesto program inside xvfb-session.sh, on a desktop with no session bus:
# the scheme's desktop entry is valid and a generic xdg-open starts it; a notification nobody can
# show is logged, an address's password left out; no dbus-daemon is left behind; a normal run
# prints no toolkit noise; the first frame of a 50,000-bookmark start is drawn before the library
# loads; the start's backup arrives later, private like the store and its folder (which an install
# made 0755 first), and a start removes the copy a killed one left; names that do not resolve
# print nothing; quitting ends the process at once, even with name lookups hanging.
# Usage: shell-e2e.sh KESTO_BINARY
set -uo pipefail
kesto="$1"
. "$(dirname "$0")/../../Harness/e2e/lib.sh"
e2e_app_script xdotool sqlite3 python3 desktop-file-validate
# The desktop's own xdg-open, which the session keeps aside for this (see xvfb-session.sh).
[[ -n "${E2E_XDG_OPEN:-}" ]] || { echo "skipped: xdg-open is not installed"; exit 77; }

# A desktop with nothing announced: generic xdg-open, no session bus.
unset DBUS_SESSION_BUS_ADDRESS XDG_CURRENT_DESKTOP DESKTOP_SESSION GNOME_DESKTOP_SESSION_ID KDE_FULL_SESSION BROWSER
folder="$XDG_DATA_HOME/kesto"
log="$work/kesto.log"

cleanup() {
  [[ -n "${app_pid:-}" ]] && kill "$app_pid" 2>/dev/null
  [[ -f "$work/resolv.conf.pid" ]] && kill "$(cat "$work/resolv.conf.pid")" 2>/dev/null
}


rows() { e2e_sql "select count(*) from ZBOOKMARK where ZURL like '$1'"; }

start_kesto() {  # [wrapper...]
  "$@" "$kesto" >>"$log" 2>&1 &
  app_pid=$!
  win="$(e2e_wait_window '^Kesto$' 60 "$app_pid")" || fail "no main window"
}

# Quits with Ctrl+Q and answers how many milliseconds the process outlived its window.
quit_kesto() {
  xdotool windowactivate --sync "$win" key ctrl+q
  e2e_wait_until 60 e2e_no_window '^Kesto$' || fail "the window stayed after Ctrl+Q"
  local closed; closed=$(e2e_now_ms)
  e2e_wait_until 60 e2e_ended || fail "kesto kept running after its window closed"
  local ended; ended=$(e2e_now_ms)
  wait "$app_pid" || fail "kesto ended badly"
  app_pid=
  lingered=$((ended - closed))
}

e2e_offline_settings

# ---- first start: the desktop entry, xdg-open, notifications without a bus ----
# `cmake --install --prefix ~/.local` makes the library's folder first, open to everyone.
mkdir -p "$folder" && chmod 0755 "$folder"
start_kesto
e2e_sample_library

entry="$XDG_DATA_HOME/applications/kesto.desktop"
[[ -f "$entry" ]] || fail "no desktop entry"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects $(cat "$entry")"
exec_line="Exec=$(e2e_exec_argument "$kesto") %u"
grep -qxF "$exec_line" "$entry" || fail "the Exec line is not '$exec_line': $(grep '^Exec=' "$entry")"
# The xdg tools ask a session bus which desktop runs, and would auto-launch one themselves: they
# get an address that fails.
nobus() { DBUS_SESSION_BUS_ADDRESS=unix:path=/dev/null "$@"; }
# Debian's xdg-mime answers no query when the XDG folders' paths hold a space (a checkout in "My
# Projects" holds the session's): the default it wrote is read from its list there.
registered() {
  if [[ "$XDG_DATA_HOME$XDG_CONFIG_HOME" == *' '* ]]; then
    grep -qx 'x-scheme-handler/kesto=kesto.desktop;\?' "$XDG_CONFIG_HOME/mimeapps.list" 2>/dev/null
  else
    [[ "$(nobus xdg-mime query default x-scheme-handler/kesto 2>/dev/null)" == kesto.desktop ]]
  fi
}
e2e_wait_until 60 registered || fail "kesto is not the scheme's handler"

# A later launch hands a URL over; no notification server can show the notification, so the
# log has it.
"$kesto" 'kesto:https%3A%2F%2Fexample.org%2Fhanded-over' >>"$log" 2>&1 || fail "second launch failed"
logged() { grep -q "Notification: Bookmark added - https://example.org/handed-over" "$log"; }
e2e_wait_until 60 logged || fail "the notification vanished"
# One with a password is added as given, and logged with its user alone.
"$kesto" --add-text 'https://alice:secret@example.org/private' >>"$log" 2>&1 || fail "the --add-text launch failed"
logged_user() { grep -q "Notification: Bookmark added - https://alice@example.org/private" "$log"; }
e2e_wait_until 60 logged_user || fail "the address with a password was not logged with its user"
[[ "$(rows 'https://alice:secret@example.org/private')" == 1 ]] || fail "the address with a password was not added"
! grep -rq 'alice:secret' "$log" "$XDG_STATE_HOME/kesto/logs" || fail "a log holds the password"

# Debian's generic xdg-open starts the entry's program, which hands the URL to the running one.
# It takes the program as the Exec line's words up to the first space, quotes and all, so it
# starts none whose path must be quoted (a checkout in "My Projects"): the entry is right there,
# as checked above, and the tool cannot follow it.
if [[ "$(e2e_exec_argument "$kesto")" == "$kesto" ]]; then
  nobus "$E2E_XDG_OPEN" 'kesto:https%3A%2F%2Fexample.org%2Fvia-xdg-open' \
    >>"$work/xdg-open.log" 2>&1 || fail "xdg-open failed: $(cat "$work/xdg-open.log")"
  added() { [[ "$(rows 'https://example.org/via-xdg-open')" == 1 ]]; }
  e2e_wait_until 60 added || fail "xdg-open did not add the bookmark"
else
  echo "not tried: the generic xdg-open cannot start a program whose path is quoted ($kesto)"
fi

backup_made() { compgen -G "$folder/*.kestobck" >/dev/null; }
e2e_wait_until 60 backup_made || fail "no backup after the start"
quit_kesto

# Nothing this session started may outlive kesto: no auto-launched bus.
for pid in $(pgrep -x dbus-daemon; pgrep -x dbus-launch); do
  if tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qx "HOME=$HOME"; then
    fail "a session bus was auto-launched and left running (pid $pid: $(tr '\0' ' ' <"/proc/$pid/cmdline"))"
  fi
done

# ---- the files are the user's alone ----
for f in "$store" "$folder"/*.kestobck; do
  [[ "$(stat -c %a "$f")" == 600 ]] || fail "$f has mode $(stat -c %a "$f")"
done
[[ "$(stat -c %a "$folder")" == 700 ]] || fail "$folder has mode $(stat -c %a "$folder")"

# ---- a large library: first frame, a copy left by a killed start, quiet log ----
e2e_grow_library 50000 || fail "could not grow the library"
stale="$folder/.$(date +%Y-%m-%d-%H-%M-%S).kestobck.999999999-ab12-0.tmp"
echo "half a copy" >"$stale"
: >"$log"

started=$(e2e_now_ms)
start_kesto
mapped=$(e2e_now_ms)
# Sampled as soon as the window is there: the frame is drawn before the library loads.
eval "$(xdotool getwindowgeometry --shell "$win")"
read -r r g b <<<"$(e2e_pixel $((X + WIDTH / 2)) $((Y + HEIGHT / 2)))"
[[ "$r$g$b" != 000 ]] || fail "the window was black after it mapped"
stale_gone() { [[ ! -e "$stale" ]]; }
e2e_wait_until 60 stale_gone || fail "the copy a killed start left is still there"
# The copy of this start comes once the list is up, beside the first one.
two_backups() { [[ "$(compgen -G "$folder/*.kestobck" | wc -l)" -ge 2 ]]; }
e2e_wait_until 60 two_backups || fail "no backup of the large library"
quit_kesto
echo "info: window mapped $((mapped - started)) ms after the launch of a 50,000-bookmark library"
[[ "$lingered" -lt 1500 ]] || fail "kesto outlived its window by $lingered ms"
if grep -v '^[0-9-]* [0-9:.]* kesto\[[0-9:]*\] ' "$log" | grep -q .; then
  fail "a normal run printed toolkit noise: $(grep -v '^[0-9-]* [0-9:.]* kesto\[[0-9:]*\] ' "$log")"
fi

# ---- name lookups: failing ones print nothing, hanging ones do not hold the quit ----
# (Needs root for a private network and mount namespace with a resolver of our own.)
if unshare -mn true 2>/dev/null; then
  printf 'nameserver 127.0.0.1\noptions timeout:10 attempts:1\n' >"$work/resolv.conf"
  cat >"$work/fake-dns.sh" <<'EOF'
# fake-dns.sh RESOLV_CONF hang|fail COMMAND...: COMMAND with a resolver that never answers, or that
# answers every question with "no such name".
mount --bind "$1" /etc/resolv.conf && ip link set lo up || exit 1
python3 -c '
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 53))
while True:
    query, peer = s.recvfrom(4096)
    if sys.argv[1] == "fail" and len(query) > 12:
        # The question echoed, with the answer flags and NXDOMAIN.
        s.sendto(query[:2] + b"\x81\x83" + query[4:6] + b"\x00" * 6 + query[12:], peer)
' "$2" &
echo $! >"$1.pid"
shift 2
exec "$@"
EOF
  # The thumbnails now come from a named host.
  sed -i 's|http://127.0.0.1:9|https://thumbs.example.org|' "$settings"
  fake_dns() { exec unshare -mn --propagation private bash "$work/fake-dns.sh" "$work/resolv.conf" "$@"; }

  : >"$log"
  start_kesto fake_dns fail
  sleep 1
  # An added bookmark refreshes the list, whose thumbnails fail to resolve.
  "$kesto" 'kesto:https%3A%2F%2Fexample.org%2Foffline' >>"$log" 2>&1 || fail "handing over failed"
  sleep 2
  quit_kesto
  kill "$(cat "$work/resolv.conf.pid")" 2>/dev/null
  if grep -v '^[0-9-]* [0-9:.]* kesto\[[0-9:]*\] ' "$log" | grep -q .; then
    fail "names that do not resolve printed toolkit noise: $(grep -v '^[0-9-]* [0-9:.]* kesto\[[0-9:]*\] ' "$log")"
  fi

  start_kesto fake_dns hang
  sleep 2
  quit_kesto
  kill "$(cat "$work/resolv.conf.pid")" 2>/dev/null
  [[ "$lingered" -lt 1500 ]] || fail "with lookups hanging, kesto outlived its window by $lingered ms"
else
  echo "info: no private namespaces here; failing and hanging name lookups are not tried"
fi
echo "ok"
