#!/usr/bin/env bash
# Builds the Debian package from this build tree with cpack and checks what
# a user's system gets from it: both programs in /usr/bin, the desktop entry
# pointing at a program, an icon and MIME types that the package really
# ships, and Depends naming the runtime packages of the libraries the
# programs link (Qt's when the viewer is in), and the packaged viewer taking
# the desktop entry's command line with a file and without one (as started
# from the menu). Installing it is left to apt.
# usage: package_test.sh CPACK_CONFIG WORKDIR WITH_VIEWER(ON|OFF) FIXTURE
set -euo pipefail
config=$1 work=$2 with_viewer=$3 fixture=$4
skip=77

for tool in dpkg-deb dpkg-shlibdeps file; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool not found (Debian packages dpkg-dev and file, see scripts/install-deps)"
    exit $skip
  fi
done

rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*"; exit 1; }

cpack -G DEB --config "$config" -B "$work" >"$work/cpack.txt" 2>&1 ||
  { cat "$work/cpack.txt"; fail "cpack failed"; }
debs=("$work"/stepnc_*.deb)
[ -f "${debs[0]}" ] || { cat "$work/cpack.txt"; fail "cpack made no stepnc_*.deb"; }
deb=${debs[0]}

dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's|^\./|/|' >"$work/contents.txt"
dpkg-deb -x "$deb" "$work/root"
has() { grep -qx "$1" "$work/contents.txt" || fail "the package lacks $1"; }
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"

has /usr/bin/stepnc
"$work/root/usr/bin/stepnc" --help >/dev/null || fail "the packaged stepnc does not run"
case "$depends" in *libstdc++6*) ;; *) fail "Depends does not name libstdc++6" ;; esac

if [ "$with_viewer" = ON ]; then
  has /usr/bin/stepnc-viewer
  case "$depends" in *libqt6widgets6*) ;; *) fail "Depends does not name libqt6widgets6" ;; esac
  desktop=/usr/share/applications/stepnc-viewer.desktop
  has "$desktop"
  field() { sed -n "s/^$1=//p" "$work/root$desktop"; }
  exec_line="$(field Exec)"
  program="${exec_line%% *}"
  has "/usr/bin/$program"
  icon="$(field Icon)"
  has "/usr/share/icons/hicolor/scalable/apps/$icon.svg"
  has "/usr/share/icons/hicolor/48x48/apps/$icon.png"
  mime_xml=/usr/share/mime/packages/stepnc-viewer.xml
  has "$mime_xml"
  # The entry's command line, its %F given a file and none, each run with
  # --screenshot in front so that the viewer draws its window and quits.
  read -r -a exec_words <<<"$exec_line"
  cp "$fixture" "$work/file.stp"
  for files in "$work/file.stp" ""; do
    args=()
    for word in "${exec_words[@]:1}"; do
      if [ "$word" = %F ]; then
        [ -z "$files" ] || args+=("$files")
      else
        args+=("$word")
      fi
    done
    QT_QPA_PLATFORM=offscreen "$work/root/usr/bin/$program" --screenshot "$work/shot.png" "${args[@]}" \
      >"$work/viewer.txt" 2>&1 || { cat "$work/viewer.txt"; fail "the packaged viewer fails on: $program ${args[*]}"; }
  done
  [ -f "$work/file.stp.log" ] || fail "the desktop entry's command line opened no file"
  IFS=';' read -r -a types <<<"$(field MimeType)"
  for type in "${types[@]}"; do
    grep -qE "(mime-type|alias) type=\"$type\"" "$work/root$mime_xml" ||
      fail "the desktop entry names $type, which the package's MIME types do not define"
  done
fi

echo "package $(basename "$deb"): $(wc -l <"$work/contents.txt") entries"
