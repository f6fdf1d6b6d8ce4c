# Compares the rules that plain_record.cpp says it replays (its block from
# "// replays:" to "// end of the rules replayed") with the same rules in
# grammar.y, blanks and line breaks aside. On a difference it fails and
# tells what to update; on agreement it touches STAMP.
#   cmake -DGRAMMAR=grammar.y -DREADER=plain_record.cpp [-DSTAMP=file] -P check_plain_record.cmake
file(READ "${GRAMMAR}" grammar)
file(READ "${READER}" reader)
string(REPLACE "\r" "" grammar "${grammar}")
string(REPLACE "\r" "" reader "${reader}")

set(begin_mark "// replays:\n")
set(end_mark "// end of the rules replayed")
string(FIND "${reader}" "${begin_mark}" begin)
string(FIND "${reader}" "${end_mark}" end)
if(begin EQUAL -1 OR end LESS begin)
  message(FATAL_ERROR "${READER}: no block from '// replays:' to '${end_mark}' naming the grammar rules it replays")
endif()
string(LENGTH "${begin_mark}" skip)
math(EXPR begin "${begin} + ${skip}")
math(EXPR length "${end} - ${begin}")
string(SUBSTRING "${reader}" ${begin} ${length} copy)
string(REGEX REPLACE "(^|\n)//" "\\1" copy "${copy}")

# A rule is its name alone on a line up to the line "  ;" that ends it.
function(normalised text out)
  string(REGEX REPLACE "[ \t\n]+" " " text "${text}")
  string(STRIP "${text}" text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

string(REGEX MATCHALL "(^|\n)   ?[A-Za-z_]+\n" names "${copy}")
set(stated "")
set(current "")
foreach(name IN LISTS names)
  string(STRIP "${name}" name)
  string(FIND "${grammar}" "\n${name}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "grammar.y has no rule ${name}, which ${READER} replays: make the plain reading follow "
                        "the grammar again, then state the rules it replays in its block '// replays:'.")
  endif()
  string(SUBSTRING "${grammar}" ${at} -1 rest)
  string(FIND "${rest}" "\n  ;\n" stop)
  math(EXPR stop "${stop} + 4")
  string(SUBSTRING "${rest}" 0 ${stop} rule)
  string(APPEND current "${rule}\n")
endforeach()
normalised("${copy}" stated)
normalised("${current}" current)
if(NOT names OR NOT stated STREQUAL current)
  message(FATAL_ERROR "grammar.y changed a rule that ${READER} replays without the automaton. Make p21_ReadPlainRecord and "
                      "p21_EvaluatePlainRecord do what the rules now do (or decline what they cannot), then copy the rules "
                      "from grammar.y into its block '// replays:' again.\nThe block:\n${stated}\ngrammar.y:\n${current}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
