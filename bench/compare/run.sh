#!/usr/bin/env bash
# Times our open of one exchange file side by side with `wc -l`, OpenCASCADE's
# STEP reader and web-ifc's OpenModel, all on the same file in one run, and
# prints wall time, peak memory and the derived figures.
#
# Usage: bench/compare/run.sh [options] [FILE]
#   FILE               file to open; generated when absent
#   --instances N      instances of the generated open file (default 1000000)
#   --scan-mb M        size of the generated scan file in MiB (default 100; 0 skips)
#   --build DIR        build directory holding bin/ (default: $STEPNC_BUILD_DIR or build)
#   --work DIR         where generated files and logs go (default: a fresh temp dir)
#   --repeat R         run each reader R times and keep the fastest (default 1)
#   --keep             keep the work directory
#
# Readers that are not there (no occt_read built, no node or no web-ifc
# installed) are reported as skipped; the rest still run.
set -u -o pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

instances=1000000
scan_mb=100
build=${STEPNC_BUILD_DIR:-$root/build}
work=
repeat=1
keep=0
file=

while [ $# -gt 0 ]; do
    case $1 in
    --instances) instances=$2; shift 2 ;;
    --scan-mb) scan_mb=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --repeat) repeat=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "run.sh: unknown option $1" >&2; exit 2 ;;
    *) file=$1; shift ;;
    esac
done
case $build in /*) ;; *) build=$PWD/$build ;; esac

TIME=/usr/bin/time
if [ ! -x $TIME ]; then
    echo "run.sh: $TIME is missing (Debian package 'time')" >&2
    exit 2
fi

if [ -z "$work" ]; then
    work=$(mktemp -d "${TMPDIR:-/tmp}/stepnc-compare.XXXXXX")
    [ $keep = 1 ] || trap 'rm -rf "$work"' EXIT
else
    mkdir -p "$work"
fi

stepnc=$build/bin/stepnc
scan_bin=$build/bin/scan_file
open_bin=$build/bin/open_file
occt=$build/bin/occt_read
gen=$build/bin/gen_stepfile
webifc_dir=$here/webifc

# --- input files ---------------------------------------------------------

# Stand-in for the project's generator: the same kind of STEP-NC geometry
# (points, directions, placements referring back to them), one instance a
# line, under the STEP-NC schema name. Used only when bin/gen_stepfile has
# not been built.
generate_fallback() { # instances output
    awk -v n="$1" '
    BEGIN {
        print "ISO-10303-21;"
        print "HEADER;"
        print "FILE_DESCRIPTION((\047generated benchmark file\047),\0472;1\047);"
        print "FILE_NAME(\047bench.stp\047,\0472026-01-01T00:00:00\047,(\047bench\047),(\047\047),\047\047,\047\047,\047\047);"
        print "FILE_SCHEMA((\047MACHINING_SCHEMA\047));"
        print "ENDSEC;"
        print "DATA;"
        for (i = 1; i <= n; i++) {
            k = i % 4
            if (k == 1)      printf "#%d=CARTESIAN_POINT(\047point %d\047,(%.3f,%.3f,%.3f));\n", i, i, i * 0.125, i * 0.25, -i * 0.5
            else if (k == 2) printf "#%d=DIRECTION(\047axis\047,(0.0,0.0,1.0));\n", i
            else if (k == 3) printf "#%d=DIRECTION(\047ref direction\047,(1.0,0.0,0.0));\n", i
            else             printf "#%d=AXIS2_PLACEMENT_3D(\047placement %d\047,#%d,#%d,#%d);\n", i, i, i - 3, i - 2, i - 1
        }
        print "ENDSEC;"
        print "END-ISO-10303-21;"
    }' > "$2"
}

generate() { # instances output
    if [ -x "$gen" ]; then
        "$gen" --instances "$1" "$2" > /dev/null || return 1
    else
        generate_fallback "$1" "$2"
    fi
}

count_instances() {
    grep -c -E '^[[:space:]]*#[0-9]+[[:space:]]*=' "$1"
}

if [ -z "$file" ]; then
    file=$work/open_${instances}.stp
    echo "generating $instances instances into $file"
    generate "$instances" "$file" || { echo "run.sh: generating failed" >&2; exit 1; }
elif [ ! -r "$file" ]; then
    echo "run.sh: cannot read $file" >&2
    exit 2
fi
file_bytes=$(stat -c %s "$file")
file_instances=$(count_instances "$file")

# --- measuring -----------------------------------------------------------

# Each measured command runs under time(1) for its peak RSS; the wall time is
# taken here in nanoseconds, since time(1) rounds to 10 ms and wc -l on a
# cached file takes about that. The fastest of --repeat runs is kept together
# with its peak RSS and whatever the reader printed itself.
declare -A wall rss out status
measure() { # key command...
    local key=$1; shift
    local best= i t m rc t0 t1
    for ((i = 0; i < repeat; i++)); do
        t0=$(date +%s%N)
        "$TIME" -f '%M' -o "$work/$key.time" "$@" > "$work/$key.out.$i" 2> "$work/$key.err"
        rc=$?
        t1=$(date +%s%N)
        t=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
        m=$(tail -n 1 "$work/$key.time")
        if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best=$t
            wall[$key]=$t
            rss[$key]=$m
            status[$key]=$rc
            cp "$work/$key.out.$i" "$work/$key.out"
        fi
    done
    out[$key]=$(cat "$work/$key.out")
}

field() { # key name: value of a "name value" line a reader printed
    printf '%s\n' "${out[$1]:-}" | awk -v n="$2" '$1 == n { $1 = ""; sub(/^ /, ""); print; exit }'
}

skipped=()

# Read the file once so that every reader meets it in the page cache.
cat "$file" > /dev/null

measure wc wc -l "$file"

if [ -x "$stepnc" ]; then
    measure ours "$stepnc" open "$file"
    # The loading threads against one thread, the same open otherwise.
    measure ours1 "$stepnc" open --threads 1 "$file"
    measure ours8 "$stepnc" open --threads 8 "$file"
else
    skipped+=("ours: $stepnc not built")
fi

# The same open in-process: the figure to set beside the others' inner calls,
# with the tear-down (freeing every instance) timed apart.
if [ -x "$open_bin" ]; then
    measure open "$open_bin" "$file"
else
    skipped+=("open: $open_bin not built")
fi

if [ -x "$occt" ]; then
    measure occt "$occt" "$file"
else
    skipped+=("OpenCASCADE: $occt not built (install libocct-data-exchange-dev)")
fi

if command -v node > /dev/null && [ -d "$webifc_dir/node_modules/web-ifc" ]; then
    measure webifc node "$webifc_dir/open_model.mjs" "$file"
    measure webifc4 node "$webifc_dir/open_model.mjs" "$file" IFC4
else
    skipped+=("web-ifc: run 'npm install' in $webifc_dir")
fi

# The scan target is measured on its own, larger file: wc -l against a run
# that reads the header and scans the data section, building no values.
scan_file=
if [ "$scan_mb" != 0 ]; then
    scan_file=$work/scan_${scan_mb}mb.stp
    echo "generating about $scan_mb MB into $scan_file"
    if [ -x "$gen" ]; then
        "$gen" --megabytes "$scan_mb" "$scan_file" > /dev/null
    else
        # The stand-in writes about 59 bytes an instance.
        generate_fallback $(( scan_mb * 1048576 / 59 )) "$scan_file"
    fi || { echo "run.sh: generating failed" >&2; exit 1; }
    cat "$scan_file" > /dev/null
    measure scan_wc wc -l "$scan_file"
    # The scanner alone, token by token over the mapped file, against wc -l
    # in the same run of scan_bench.
    if [ -x "$build/bin/scan_bench" ]; then
        scanner_ratio=$("$build/bin/scan_bench" "$scan_file" 2>/dev/null | awk '$1 == "ratio" { print $2; exit }')
    fi
    if [ -x "$scan_bin" ]; then
        measure scan "$scan_bin" "$scan_file"
    else
        skipped+=("scan: $scan_bin not built")
    fi
fi

# --- report --------------------------------------------------------------

mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

row() { # key label inner-seconds note
    [ -n "${wall[$1]+x}" ] || return 0
    printf '%-34s %9s %10s %10s  %s\n' "$2" "${wall[$1]}" "$(mib "${rss[$1]}")" "${3:--}" "$4"
}

echo
echo "file: $file"
echo "      $file_bytes bytes, $file_instances instances, $(awk -v b="$file_bytes" -v n="$file_instances" 'BEGIN { if (n) printf "%.1f", b / n }') bytes per instance"
echo
printf '%-34s %9s %10s %10s  %s\n' "reader" "wall s" "peak MiB" "inner s" "result"
row wc "wc -l" "" "${out[wc]%% *} lines"
row ours "stepnc open" "" "exit ${status[ours]:-}"
row ours1 "stepnc open --threads 1" "" "exit ${status[ours1]:-}"
row ours8 "stepnc open --threads 8" "" "exit ${status[ours8]:-}"
row open "open_file (OpenStepNcFile)" "$(field open open_seconds)" \
    "$(field open open_instances) names, tear-down $(field open open_teardown_seconds) s, exit ${status[open]:-}"
row occt "OpenCASCADE ReadFile" "$(field occt occt_read_seconds)" \
    "$(field occt occt_status), $(field occt occt_entities) entities ($(field occt occt_unknown) undefined), exit ${status[occt]:-}"
row webifc "web-ifc OpenModel (as is)" "$(field webifc webifc_open_seconds)" \
    "model $(field webifc webifc_model), $(field webifc webifc_lines) lines, exit ${status[webifc]:-}"
row webifc4 "web-ifc OpenModel (schema IFC4)" "$(field webifc4 webifc_open_seconds)" \
    "model $(field webifc4 webifc_model), $(field webifc4 webifc_lines) lines, exit ${status[webifc4]:-}"
if [ -n "$scan_file" ]; then
    echo
    echo "scan file: $scan_file, $(stat -c %s "$scan_file") bytes"
    row scan_wc "wc -l" "" "${out[scan_wc]%% *} lines"
    row scan "header and ScanFile" "$(field scan scan_seconds)" \
        "$(field scan scan_names) names located, exit ${status[scan]:-}"
fi

echo
verdict() { # condition text
    if awk "BEGIN { exit !($1) }"; then echo "met:     $2"; else echo "not met: $2"; fi
}
per_second() { awk -v n="$file_instances" -v s="$1" 'BEGIN { if (s > 0) printf "%.0f", n / s; else print "-" }'; }
# Process is held to process and inner call to inner call; the open's inner
# figure leaves out the tear-down, as the others' inner calls do.
ours_in=$(field open open_seconds)
if [ -n "${wall[ours]+x}" ]; then
    ours_s=${wall[ours]}
    echo "ours: $(per_second "$ours_s") instances/s (process)${ours_in:+, $(per_second "$ours_in") instances/s (open alone)}," \
         "$(awk -v b="$file_bytes" -v n="$file_instances" 'BEGIN { if (n) printf "%.1f", b / n }') file bytes/instance," \
         "$(awk -v k="${rss[ours]}" -v n="$file_instances" 'BEGIN { if (n) printf "%.0f", k * 1024 / n }') peak bytes/instance"
    beyond=$(awk -v k="${rss[ours]}" -v b="$file_bytes" -v n="$file_instances" 'BEGIN { if (n) printf "%.0f", (k * 1024 - b) / n }')
    verdict "$beyond <= 200" "at most 200 bytes per instance beyond the mapped file ($beyond)"
    if [ -n "${wall[ours1]+x}" ] && [ -n "${wall[ours8]+x}" ]; then
        verdict "${wall[ours1]} >= 4 * ${wall[ours8]}" "8 threads at least 4x faster than one ($(ratio "${wall[ours1]}" "${wall[ours8]}")x)"
    fi
    if [ -n "${wall[occt]+x}" ]; then
        occt_in=$(field occt occt_read_seconds)
        verdict "${wall[occt]} >= 10 * $ours_s" "process at least 10x faster than OpenCASCADE's ($(ratio "${wall[occt]}" "$ours_s")x)"
        [ -z "$ours_in" ] || verdict "${occt_in:-0} >= 10 * $ours_in" "open at least 10x faster than ReadFile ($(ratio "${occt_in:-0}" "$ours_in")x)"
        verdict "2 * ${rss[ours]} <= ${rss[occt]}" "peak memory at most half of OpenCASCADE's ($(mib "${rss[ours]}") vs $(mib "${rss[occt]}") MiB)"
    fi
    if [ -n "${wall[webifc4]+x}" ]; then
        web_in=$(field webifc4 webifc_open_seconds)
        verdict "${wall[webifc4]} >= 2 * $ours_s" "process at least 2x faster than web-ifc's ($(ratio "${wall[webifc4]}" "$ours_s")x)"
        [ -z "$ours_in" ] || verdict "${web_in:-0} >= 2 * $ours_in" "open at least 2x faster than OpenModel ($(ratio "${web_in:-0}" "$ours_in")x)"
    fi
fi
if [ -n "${wall[scan]+x}" ]; then
    scan_s=$(field scan scan_seconds)
    verdict "$scan_s <= 10 * ${wall[scan_wc]}" \
        "scan within 10x of wc -l (inner ${scan_s} s vs ${wall[scan_wc]} s: $(ratio "$scan_s" "${wall[scan_wc]}")x; whole process ${wall[scan]} s)"
fi
if [ -n "${scanner_ratio:-}" ]; then
    verdict "$scanner_ratio <= 2" "the scanner alone within 2x of wc -l (${scanner_ratio}x, scan_bench token by token)"
fi
for s in "${skipped[@]}"; do echo "skipped: $s"; done
if [ $keep = 1 ]; then echo "work directory kept: $work"; fi
exit 0
