#!/usr/bin/env bash
# Starts the real viewer as a user's desktop would: on an X server of its
# own (Xvfb, X11 platform plugin), and on Qt's offscreen platform that
# run-example uses without a display. On each it opens a fixture with
# --open, draws its main window into a PNG and quits. Passes when the
# program exits 0, the PNG is a real image the size of a window and the
# file's log ends with the banner of a successful open; and when a file that
# is not there ends the same run with status 1 and a message, not a crash.
# usage: xvfb_smoke.sh VIEWER FIXTURE WORKDIR
set -euo pipefail
viewer=$1 fixture=$2 work=$3
skip=77

rm -rf "$work"
mkdir -p "$work"
copy="$work/$(basename "$fixture")"
cp "$fixture" "$copy"
missing="$work/missing.stp"
png="$work/window.png"
# In the sanitizer build, leaks of the system libraries below Qt are no
# finding of ours.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp:print_suppressions=0"

fail() {
  echo "FAIL ($platform): $*"
  echo "---- viewer output"
  cat "$work/output.txt"
  exit 1
}

# run_viewer FILE: opens FILE and draws the window into $png; sets status.
# The X server picks a free display number itself and writes it to a pipe
# (-displayfd), so servers started at the same moment elsewhere on the
# machine never share one.
run_viewer() {
  rm -f "$png"
  if [ "$platform" = offscreen ]; then
    status=0
    timeout 120 env QT_QPA_PLATFORM=offscreen "$viewer" --screenshot "$png" --open "$1" \
      >"$work/output.txt" 2>&1 || status=$?
    return
  fi
  local fifo="$work/display" display server
  rm -f "$fifo"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" 2>"$work/xvfb.txt" &
  server=$!
  display=
  read -r -t 30 display <"$fifo" || true
  if [ -z "$display" ]; then
    kill "$server" 2>/dev/null || true
    cat "$work/xvfb.txt" >"$work/output.txt"
    fail "Xvfb gave no display number"
  fi
  status=0
  timeout 120 env DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$viewer" --screenshot "$png" --open "$1" \
    >"$work/output.txt" 2>&1 || status=$?
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
}

skipped=
for platform in offscreen xcb; do
  if [ "$platform" = xcb ] && ! command -v Xvfb >/dev/null; then
    skipped="Xvfb not found (Debian packages xvfb and xauth, see scripts/install-deps)"
    continue
  fi

  run_viewer "$missing"
  [ "$status" -eq 1 ] || fail "a file that is not there: exit status $status, not 1"
  grep -qF "could not open \"$missing\"" "$work/output.txt" || fail "a file that is not there: no message saying so"

  rm -f "$copy.log"
  run_viewer "$copy"
  [ "$status" -eq 0 ] || fail "viewer exited with status $status"
  [ -s "$png" ] || fail "no screenshot at $png"
  # A PNG starts with its 8-byte signature and then the IHDR chunk, whose
  # first fields are the width and height as 32-bit big-endian numbers.
  signature="$(od -An -tx1 -N8 "$png" | tr -d ' \n')"
  [ "$signature" = "89504e470d0a1a0a" ] || fail "$png is not a PNG (starts with $signature)"
  read -r width height < <(od -An -tu1 -j16 -N8 "$png" |
    awk '{ print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }')
  if [ "$width" -lt 300 ] || [ "$height" -lt 200 ] || [ "$width" -gt 4096 ] || [ "$height" -gt 4096 ]; then
    fail "screenshot is ${width}x${height}, not the size of a main window"
  fi
  # The open itself leaves its trace: the log beside the file with the banner.
  [ -f "$copy.log" ] || fail "the open wrote no log at $copy.log"
  grep -q "StepNC-File \".*/$(basename "$copy")\" is open\$" "$copy.log" ||
    fail "the log at $copy.log has no success banner"
  echo "$platform: opened $(basename "$fixture") and drew a ${width}x${height} window; a missing file gave status 1"
done

if [ -n "$skipped" ]; then
  echo "skipped on X11: $skipped"
  exit $skip
fi
