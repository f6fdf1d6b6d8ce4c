#!/bin/sh
# The layering check on made-up trees: one that keeps the layers passes in
# silence, and every include planted across a layer is named with its file
# and line, whatever its spelling.
#
#   check_layers_test.sh PATH/TO/check-layers
set -u
check=$1
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT INT TERM
failed=0

# plant FILE LINE: appends LINE to src/FILE of the made-up tree.
plant() {
  mkdir -p "$tmp/src/$(dirname "$1")"
  printf '%s\n' "$2" >>"$tmp/src/$1"
}

# expect STATUS EXPECTED-STDERR: runs the check on the tree.
expect() {
  "$check" "$tmp" >"$tmp/out" 2>"$tmp/err"
  status=$?
  printf '%s' "$2" >"$tmp/want"
  if [ "$status" != "$1" ] || ! diff -u "$tmp/want" "$tmp/err" || [ -s "$tmp/out" ]; then
    echo "FAILED: exit status $status (expected $1); stdout:"
    cat "$tmp/out"
    failed=1
  fi
}

# Includes from the own layer and below, Qt in the Qt viewer, an upper
# layer named in a comment and in a file that is not a source.
plant runtime/a.cpp '#include "runtime/a.h"'
plant part21/p.cpp '#include "runtime/a.h"'
plant part21/grammar.y '%code requires {'
plant schema/s.cpp '#include "part21/p.h"'
plant schema/generator/g.cpp '#include "runtime/kinds.h"'
plant viewer/v.cpp '#include "schema/schema.h"'
plant viewer/gui/w.cpp '#include <QWidget>'
plant viewer/gui/w.cpp '#include "viewer/gui/w.h"'
plant cli/main.cpp '#include "viewer/open_pipeline.h"'
plant runtime/b.h '// #include "viewer/x.h" would reach upwards'
plant runtime/notes.txt '#include "cli/x.h"'
expect 0 ''

plant runtime/a.cpp '#include "part21/scanner.h"'
plant runtime/b.h '  #  include <schema/schema.h>'
plant part21/p.cpp '#include "../schema/schema.h"'
plant part21/grammar.y '#include "viewer/tree_builder.h"'
plant schema/s.cpp '#include "cli/commands.h"'
plant viewer/v.cpp '#include "viewer/gui/w.h"'
plant viewer/v.cpp '#include <QString>'
plant schema/generator/g.cpp '#include <QtCore/QFile>'
plant cli/main.cpp '#include "viewer/gui/w.h"'
expect 1 'src/schema/generator/g.cpp:2: Qt outside src/viewer/gui: #include <QtCore/QFile>
src/viewer/v.cpp:3: Qt outside src/viewer/gui: #include <QString>
src/runtime/a.cpp:2: runtime includes from above it: #include "part21/scanner.h"
src/runtime/b.h:2: runtime includes from above it: #  include <schema/schema.h>
src/part21/grammar.y:2: part21 includes from above it: #include "viewer/tree_builder.h"
src/part21/p.cpp:2: part21 includes from above it: #include "../schema/schema.h"
src/schema/s.cpp:2: schema includes from above it: #include "cli/commands.h"
src/viewer/v.cpp:2: viewer includes from above it: #include "viewer/gui/w.h"
src/cli/main.cpp:2: cli includes the Qt viewer: #include "viewer/gui/w.h"
check-layers: the layers above are broken; include only from a lower layer
'

rm -rf "$tmp/src"
expect 2 "check-layers: no folder src in '$tmp'
"

[ $failed = 0 ] && echo "check-layers passed a kept tree and named every planted include"
exit $failed
