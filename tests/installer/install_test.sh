#!/usr/bin/env bash
# Installs and uninstalls the Windows installer silently under Wine, in a Wine prefix of its
# own, and checks the program folder, the Start-menu and logon entries, the uninstall entry,
# the stopping of a running watcher and that the data folder survives.
#   install_test.sh SETUP_EXE
# WINE names the Wine loader (default: the 64-bit one).
set -uo pipefail
SETUP=$(realpath "${1:?usage: install_test.sh SETUP_EXE}")
[ -f "$SETUP" ] || { echo "FAIL: no installer at $SETUP"; exit 1; }
WINE=${WINE:-/usr/lib/wine/wine64}
SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/trimlet-install-test.XXXXXX")
export WINEPREFIX=$SCRATCH/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
finish() {
  wineserver -k 2>/dev/null
  rm -rf "$SCRATCH"
}
trap finish EXIT

wine_run() { "$WINE" "$@" 2>/dev/null; }
# Waits for every program of the prefix to end (installers hand over to a second process).
settle() { timeout 120 wineserver -w || fail "Wine programs still running after 120 s"; }

wine_run wineboot -i
settle
user=$(wine_run cmd /c 'echo %USERNAME%' | tr -d '\r')
home="$WINEPREFIX/drive_c/users/$user"
programs="$home/AppData/Local/Programs/Ostrel Trimlet"
win_programs="C:\\users\\$user\\AppData\\Local\\Programs\\Ostrel Trimlet"
menu="$home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
menu_link="$menu/Ostrel Trimlet.lnk"
logon_link="$menu/StartUp/Ostrel Trimlet watcher.lnk"
data="$home/AppData/Local/Ostrel/Trimlet"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\OstrelTrimlet'

# The texts of a shortcut: its target, working folder, arguments and icon (the target as
# a whole in the 8-bit part, the rest in UTF-16).
link_texts() { strings -a "$1"; strings -el "$1"; }
# Whether a shortcut holds the text given as a whole (strings may keep a length character
# in front of it).
link_has() {
  link_texts "$1" | T=$2 awk 'BEGIN { t = ENVIRON["T"] } { n = length($0) - length(t) }
    (n == 0 || n == 1) && substr($0, n + 1) == t { found = 1 } END { exit !found }'
}
uninstall_value() { wine_run reg query "$key" /v "$1" | tr -d '\r' | awk -v n="$1" '$1 == n { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'; }
# How many programs of this prefix run an executable whose path ends as given (a Wine program
# shows the path it was started by, with either separator).
count_running() {
  local n=0 pid
  for pid in $(pgrep -f -- "$1" || true); do
    tr '\0' '\n' < "/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && n=$((n + 1))
  done
  echo "$n"
}
INSTALLED='Ostrel Trimlet[\\/]trimlet\.exe'
OTHER='other[\\/]trimlet\.exe'
# Starts the installed (or another) trimlet.exe as a watcher and waits for its lock file.
start_watcher() {
  local exe=$1 before
  before=$(cat "$data/trimlet.lock" 2>/dev/null)
  (cd "$SCRATCH" && "$WINE" "$exe" --watch --hidden >/dev/null 2>&1 &)
  for _ in $(seq 100); do
    local now
    now=$(cat "$data/trimlet.lock" 2>/dev/null)
    if [ -n "$now" ] && [ "$now" != "$before" ]; then return 0; fi
    sleep 0.2
  done
  fail "no watcher took the lock: $exe"
  return 1
}

echo "== silent install, no logon entry"
wine_run "$SETUP" /S
settle
for f in trimlet.exe appicon.ico Uninstall.exe; do
  [ -s "$programs/$f" ] || fail "$f missing from the program folder"
done
[ "$(head -c2 "$programs/trimlet.exe")" = MZ ] || fail "trimlet.exe is no Windows program"
[ -f "$menu_link" ] || fail "no Start-menu entry"
link_has "$menu_link" "$win_programs\\trimlet.exe" || fail "the Start-menu entry does not run trimlet.exe"
link_has "$menu_link" "--watch --hidden" && fail "the Start-menu entry starts a watcher, not the window"
[ -e "$logon_link" ] && fail "a logon entry was made without being chosen"
[ "$(uninstall_value DisplayName)" = "Ostrel Trimlet" ] || fail "uninstall entry: DisplayName"
[ "$(uninstall_value UninstallString)" = "\"$win_programs\\Uninstall.exe\"" ] ||
  fail "uninstall entry: UninstallString is $(uninstall_value UninstallString)"

echo "== silent install with /STARTWATCHER, then again without it"
wine_run "$SETUP" /S /STARTWATCHER
settle
if [ -f "$logon_link" ]; then
  link_has "$logon_link" "$win_programs\\trimlet.exe" || fail "the logon entry does not run trimlet.exe"
  link_has "$logon_link" "--watch --hidden" || fail "the logon entry lacks --watch --hidden"
  link_has "$logon_link" "$win_programs" || fail "the logon entry does not start in the program folder"
else
  fail "no logon entry with /STARTWATCHER"
fi
wine_run "$SETUP" /S
settle
[ -f "$logon_link" ] || fail "a re-install dropped the logon entry chosen before"

echo "== a re-install restarts the watcher it stops"
mkdir -p "$data" "$SCRATCH/plots"
printf '{"poll_seconds": 1, "watch": [{"name": "Plots", "folder": "Z:%s"}]}\n' \
  "$(printf '%s' "$SCRATCH/plots" | sed 's|/|\\\\|g')" > "$data/config.json"
if start_watcher "$win_programs\\trimlet.exe"; then
  first=$(cat "$data/trimlet.lock")
  wine_run "$SETUP" /S
  # The restarted watcher runs on, so wait for its new lock instead of for Wine to settle.
  for _ in $(seq 100); do
    now=$(cat "$data/trimlet.lock" 2>/dev/null)
    [ -n "$now" ] && [ "$now" != "$first" ] && break
    sleep 0.2
  done
  [ -n "$now" ] && [ "$now" != "$first" ] || fail "the re-install did not start the watcher again"
  [ "$(count_running "$INSTALLED")" = 1 ] ||
    fail "$(count_running "$INSTALLED") watchers run after the re-install"
fi

echo "== the uninstaller stops the watcher and keeps the data folder"
printf '2024-01-01 10:00:00  watcher started\n' >> "$data/trimlet.log"
cp "$data/config.json" "$SCRATCH/config.before"
wine_run "$programs/Uninstall.exe" /S
settle
[ "$(count_running "$INSTALLED")" = 0 ] || fail "the watcher still runs"
[ -e "$data/trimlet.lock" ] && fail "the stopped watcher's lock file is left"
[ -e "$programs" ] && fail "the program folder is left: $(ls "$programs")"
[ -e "$menu_link" ] && fail "the Start-menu entry is left"
[ -e "$logon_link" ] && fail "the logon entry is left"
wine_run reg query "$key" >/dev/null && fail "the uninstall entry is left"
cmp -s "$data/config.json" "$SCRATCH/config.before" || fail "the settings file was changed or removed"
grep -q "watcher started" "$data/trimlet.log" 2>/dev/null || fail "the log was removed"

echo "== the uninstaller leaves a watcher of another copy of the program running"
wine_run "$SETUP" /S
settle
mkdir -p "$WINEPREFIX/drive_c/other"
cp "$programs/trimlet.exe" "$WINEPREFIX/drive_c/other/trimlet.exe"
if start_watcher 'C:\other\trimlet.exe'; then
  other=$(cat "$data/trimlet.lock")
  wine_run "$programs/Uninstall.exe" /S
  sleep 3  # the uninstaller hands over to a copy of itself; the other watcher keeps Wine busy
  for _ in $(seq 50); do [ -e "$programs" ] || break; sleep 0.2; done
  [ -e "$programs" ] && fail "the uninstall did not finish"
  [ "$(count_running "$OTHER")" = 1 ] || fail "the other copy's watcher was ended"
  [ "$(cat "$data/trimlet.lock" 2>/dev/null)" = "$other" ] || fail "the other watcher's lock file was touched"
fi

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
