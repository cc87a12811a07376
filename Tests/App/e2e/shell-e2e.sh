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
  e2e_kill "${app_pid:-}"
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

entry="$XDG_DATA_HOME/applications/kesto-handler.desktop"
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
    grep -qx 'x-scheme-handler/kesto=kesto-handler.desktop;\?' "$XDG_CONFIG_HOME/mimeapps.list" 2>/dev/null
  else
    [[ "$(nobus xdg-mime query default x-scheme-handler/kesto 2>/dev/null)" == kesto-handler.desktop ]]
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

# The program tells in its timing marks when it drew a frame of its window and when the list
# took the library in.
marks="$work/marks.log"
started=$(e2e_now_ms)
start_kesto env KESTO_TIMING_LOG="$marks"
mapped=$(e2e_now_ms)
# The first frame of the window comes before the list holds the 50,000 bookmarks: told by the
# order of the two, not by a look the moment the window maps (a program slowed between mapping
# its window and drawing it draws later, and still first). The frame is waited for on the screen
# too: the window's middle is no longer black.
first_frame() { awk 'NF == 3 && $2 == "frame" && $3 == "Kesto" { print NR; exit }' "$marks" 2>/dev/null; }
list_filled() { awk 'NF == 4 && $2 == "list-reload" && $3 >= 50000 && $4 == "Kesto" { print NR; exit }' "$marks" 2>/dev/null; }
eval "$(xdotool getwindowgeometry --shell "$win")"  # WIDTH, HEIGHT
drawn() {
  local r g b
  [[ -n "$(first_frame)" ]] && read -r r g b < <(e2e_pixel $((WIDTH / 2)) $((HEIGHT / 2)) "$win") &&
    [[ -n "$b" && "$r$g$b" != 000 ]]
}
e2e_wait_until 60 drawn || fail "no frame was drawn: the window stayed black"
filled() { [[ -n "$(list_filled)" ]]; }
e2e_wait_until 60 filled || fail "the list never took the library in: $(grep -c list-reload "$marks") reloads"
(( $(first_frame) < $(list_filled) )) ||
  fail "the window's first frame came only after the list held the library (marks $(first_frame) and $(list_filled)):" \
    "$(sed -n "$(first_frame)p;$(list_filled)p" "$marks" | tr '\n' ';')"
stale_gone() { [[ ! -e "$stale" ]]; }
e2e_wait_until 60 stale_gone || fail "the copy a killed start left is still there"
# The copy of this start comes once the list is up, beside the first one.
two_backups() { [[ "$(compgen -G "$folder/*.kestobck" | wc -l)" -ge 2 ]]; }
e2e_wait_until 60 two_backups || fail "no backup of the large library"
quit_kesto
echo "info: window mapped $((mapped - started)) ms after the launch of a 50,000-bookmark library"
# How long the process outlived its window is a figure, not a check: a loaded or paused machine
# stretches it. That the quit waits for nothing that hangs is checked below.
echo "info: kesto outlived its window by $lingered ms"
if grep -v '^[0-9-]* [0-9:.]* kesto\[[0-9:]*\] ' "$log" | grep -q .; then
  fail "a normal run printed toolkit noise: $(grep -v '^[0-9-]* [0-9:.]* kesto\[[0-9:]*\] ' "$log")"
fi

# ---- name lookups: failing ones print nothing, hanging ones do not hold the quit ----
# (Needs root for a private network and mount namespace with a resolver of our own.)
if unshare -mn true 2>/dev/null; then
  # A lookup the resolver gives up on only after many minutes (its longest wait, doubled at each
  # of five tries): a quit that waited for one would not end within quit_kesto's bounded wait.
  printf 'nameserver 127.0.0.1\noptions timeout:30 attempts:5\n' >"$work/resolv.conf"
  cat >"$work/fake-dns.sh" <<'EOF'
# fake-dns.sh RESOLV_CONF hang|fail COMMAND...: COMMAND with a resolver that never answers, or that
# answers every question with "no such name". Each name asked ("asked NAME"), and each answered
# ("answered NAME"), is written to RESOLV_CONF.queries. COMMAND starts only once the resolver
# listens: a question sent before would be refused unseen, and the refusal remembered for a while.
mount --bind "$1" /etc/resolv.conf && ip link set lo up || exit 1
python3 -c '
import os, socket, sys
def name(query):
    i, labels = 12, []
    while i < len(query) and query[i]:
        labels.append(query[i + 1:i + 1 + query[i]].decode(errors="replace"))
        i += 1 + query[i]
    return ".".join(labels)
log = open(sys.argv[2], "a", buffering=1)
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 53))
child = os.fork()
if child:
    with open(sys.argv[3], "w") as pid_file:
        pid_file.write("%d\n" % child)
    os._exit(0)
while True:
    query, peer = s.recvfrom(4096)
    log.write("asked " + name(query) + "\n")
    if sys.argv[1] == "fail" and len(query) > 12:
        # The question echoed, with the answer flags and NXDOMAIN.
        s.sendto(query[:2] + b"\x81\x83" + query[4:6] + b"\x00" * 6 + query[12:], peer)
        log.write("answered " + name(query) + "\n")
' "$2" "$1.queries" "$1.pid" || exit 1
shift 2
exec "$@"
EOF
  # The thumbnails now come from a named host.
  sed -i 's|http://127.0.0.1:9|https://thumbs.example.org|' "$settings"
  fake_dns() { exec unshare -mn --propagation private bash "$work/fake-dns.sh" "$work/resolv.conf" "$@"; }
  queries="$work/resolv.conf.queries"
  e2e_logs+=("$queries")
  told() { grep -qx "$1 thumbs.example.org" "$queries" 2>/dev/null; }

  : >"$log"
  : >"$queries"
  start_kesto fake_dns fail
  # An added bookmark refreshes the list, whose thumbnails fail to resolve: the program is told
  # so, has handled all it was sent before, and then quits; its whole output is in the log.
  "$kesto" 'kesto:https%3A%2F%2Fexample.org%2Foffline' >>"$log" 2>&1 || fail "handing over failed"
  e2e_wait_until 60 told answered || fail "the thumbnails' host was not looked up: $(cat "$queries")"
  e2e_caught_up "$win" || fail "kesto did not answer"
  quit_kesto
  kill "$(cat "$work/resolv.conf.pid")" 2>/dev/null
  if grep -v '^[0-9-]* [0-9:.]* kesto\[[0-9:]*\] ' "$log" | grep -q .; then
    fail "names that do not resolve printed toolkit noise: $(grep -v '^[0-9-]* [0-9:.]* kesto\[[0-9:]*\] ' "$log")"
  fi

  # Quit while a lookup hangs: the process ends within the bounded wait, long before the lookup.
  : >"$queries"
  start_kesto fake_dns hang
  e2e_wait_until 60 told asked || fail "the thumbnails' host was not looked up: $(cat "$queries")"
  quit_kesto
  kill "$(cat "$work/resolv.conf.pid")" 2>/dev/null
  echo "info: with lookups hanging, kesto outlived its window by $lingered ms"
else
  echo "info: no private namespaces here; failing and hanging name lookups are not tried"
fi
echo "ok"
