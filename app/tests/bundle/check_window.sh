#!/usr/bin/env bash
# Runs inside an X server (and a session bus): starts the given program and
# checks what its window tells the desktop: the title, the window class that
# the desktop entry's StartupWMClass names, the application identifier and the
# icon pictures.
#   check_window.sh <zevrol> <desktop entry> <folder for the log>
set -euo pipefail
program=$1 entry=$2 work=$3
fail() { echo "check_window: $*" >&2; [[ -f "$work/zevrol.log" ]] && tail -20 "$work/zevrol.log" >&2; exit 1; }

"$program" >"$work/zevrol.log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true' EXIT

# The window is mapped once the program's setup has run; wait for it (or for
# the program to end), up to a minute on a loaded machine.
wid=""
for _ in $(seq 1 300); do
  kill -0 "$pid" 2>/dev/null || fail "the program ended before showing its window"
  wid=$(xwininfo -root -tree 2>/dev/null | awk '/"Zevrol": \(/ {print $1; exit}')
  [[ -n "$wid" ]] && xwininfo -id "$wid" 2>/dev/null | grep -q 'IsViewable' && break
  wid=""
  sleep 0.2
done
[[ -n "$wid" ]] || fail "no viewable window titled \"Zevrol\""

props=$(xprop -id "$wid" WM_NAME _NET_WM_NAME WM_CLASS _GTK_APPLICATION_ID)
echo "$props"
grep -qx 'WM_NAME(UTF8_STRING) = "Zevrol"\|WM_NAME(STRING) = "Zevrol"' <<<"$props" || fail "title: $props"
grep -qx '_NET_WM_NAME(UTF8_STRING) = "Zevrol"' <<<"$props" || fail "title: $props"
wm_class=$(sed -n 's/^StartupWMClass=//p' "$entry")
grep -q "^WM_CLASS(STRING) = \"[^\"]*\", \"$wm_class\"$" <<<"$props" ||
  fail "the window class is not the desktop entry's StartupWMClass ($wm_class): $props"
app_id=$(basename "$entry" .desktop)
grep -qx "_GTK_APPLICATION_ID(UTF8_STRING) = \"$app_id\"" <<<"$props" || fail "application id: $props"

# xprop draws each picture of _NET_WM_ICON under a line "Icon (W x H):".
sizes=$(xprop -id "$wid" _NET_WM_ICON | sed -n 's/^.*Icon (\([0-9]*\) x \([0-9]*\)):.*$/\1x\2/p' | tr '\n' ' ')
echo "_NET_WM_ICON pictures: $sizes"
for size in 16x16 24x24 32x32 48x48 64x64 128x128; do
  [[ " $sizes" == *" $size "* ]] || fail "_NET_WM_ICON has no $size picture: $sizes"
done
