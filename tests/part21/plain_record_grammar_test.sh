#!/bin/sh
# The check of plain_record.cpp against grammar.y passes on the sources as
# they are, and fails, saying what to update, once a rule it replays
# changes its action or gains an alternative.
# usage: plain_record_grammar_test.sh CMAKE SOURCE_DIR
cmake=$1; dir=$2
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
check() { "$cmake" -DGRAMMAR="$1" -DREADER="$dir/plain_record.cpp" -P "$dir/check_plain_record.cmake" >"$work/out" 2>&1; }
fail=0
if ! check "$dir/grammar.y"; then echo "FAIL: the sources as they are do not pass"; cat "$work/out"; fail=1; fi
sed 's/p21_Integer(\$1)/p21_Integer(-$1)/' "$dir/grammar.y" >"$work/action.y"
sed 's/^  | REDEFINE$/  | REDEFINE\n      { $$ = nullptr; }\n  | SLASH/' "$dir/grammar.y" >"$work/alternative.y"
for planted in action alternative; do
  if cmp -s "$dir/grammar.y" "$work/$planted.y"; then echo "FAIL: nothing planted for $planted"; fail=1; continue; fi
  if check "$work/$planted.y"; then
    echo "FAIL: a changed $planted in a replayed rule passes"; fail=1
  elif ! grep -q "copy the rules" "$work/out"; then
    echo "FAIL: the $planted change fails without saying what to update:"; cat "$work/out"; fail=1
  fi
done
exit $fail
