#!/usr/bin/env bash
# Starts the real viewer on an X server of its own (Xvfb, X11 platform
# plugin), opens a fixture with --open and lets it render its main window
# into a PNG and quit. Passes when the program exits 0, the PNG is a real
# image the size of a window, and the file's log ends with the banner of a
# successful open. The offscreen tests never load the X11 plugin; this one
# does, as a user's desktop would.
# usage: xvfb_smoke.sh VIEWER FIXTURE WORKDIR
set -euo pipefail
viewer=$1 fixture=$2 work=$3
skip=77

if ! command -v xvfb-run >/dev/null; then
  echo "skipped: xvfb-run not found (Debian packages xvfb and xauth, see scripts/install-deps)"
  exit $skip
fi

rm -rf "$work"
mkdir -p "$work"
copy="$work/$(basename "$fixture")"
cp "$fixture" "$copy"
png="$work/window.png"
# In the sanitizer build, leaks of the system libraries below Qt are no
# finding of ours.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp:print_suppressions=0"

fail() {
  echo "FAIL: $*"
  echo "---- viewer output"
  cat "$work/output.txt"
  exit 1
}

# xvfb-run -a takes the first free display number; another Xvfb started at
# the same moment elsewhere on the machine can take it first, so a server
# that did not start is tried again.
status=0
for attempt in 1 2 3; do
  status=0
  timeout 120 xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    env QT_QPA_PLATFORM=xcb "$viewer" --screenshot "$png" --open "$copy" \
    >"$work/output.txt" 2>&1 || status=$?
  grep -q "Xvfb failed to start" "$work/output.txt" || break
done
[ "$status" -eq 0 ] || fail "viewer exited with status $status"

[ -s "$png" ] || fail "no screenshot at $png"
# A PNG starts with its 8-byte signature and then the IHDR chunk, whose
# first fields are the width and height as 32-bit big-endian numbers.
signature="$(od -An -tx1 -N8 "$png" | tr -d ' \n')"
[ "$signature" = "89504e470d0a1a0a" ] || fail "$png is not a PNG (starts with $signature)"
read -r width height < <(od -An -tu1 -j16 -N8 "$png" |
  awk '{ print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }')
if [ "$width" -lt 300 ] || [ "$height" -lt 200 ] || [ "$width" -gt 1280 ] || [ "$height" -gt 1024 ]; then
  fail "screenshot is ${width}x${height}, not the size of a main window on a 1280x1024 screen"
fi

# The open itself leaves its trace: the log beside the file with the banner.
log="$copy.log"
[ -f "$log" ] || fail "the open wrote no log at $log"
name="$(basename "$copy")"
grep -q "StepNC-File \".*/$name\" is open\$" "$log" || fail "the log at $log has no success banner"

echo "viewer started on Xvfb, opened $(basename "$fixture") and drew a ${width}x${height} window"
