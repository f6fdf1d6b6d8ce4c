// The grammar's actions as plain functions, and the parse entry point.
//
//   #12=CARTESIAN_POINT('p',(1.0,2.0,3.0));
//   ^^^^ scan: name and position only   ^^^^^^^^^^^^^^^^^^ evaluate: values
//
// Every function that is handed the address of a stack slot takes over what
// the slot holds and clears it, and does so only once nothing that can throw
// is left to do: the parser's clean-up frees whatever the slots still hold
// when an exception or a syntax error leaves the parse.
#pragma once

#include <cstdint>

#include "part21/scanner.h"
#include "runtime/containers.h"

class cct_Type;
class cct_Instance;
class cct_AggregateType_1d;
class kvt_StepFile;

using p21_Parameters = cct_LinkList<cct_LinkNode>;

// A record's value: the new instance while evaluating, the entity
// identifier of its keyword while scanning. The parse mode does not change
// during a call, so it tells which one a record holds.
union p21_Record {
  cct_Instance* instance;
  int64_t entityID;
};

// One slot of the parser's value stack. Eight bytes, so that a slot is
// always written and copied whole.
union p21_Value {
  int32_t integer;        // LOGICAL
  int64_t wide;           // INTEGER: its value, or kIntegerOutOfRange

  double real;
  char* text;             // owned
  const char* keyword;    // lives until the end of the parse call
  int64_t position;       // the call's DefinitionPosition of that number
  cct_Type* parameter;    // owned unless a registered instance
  p21_Parameters* parameters;
  cct_AggregateType_1d* aggregate;
  p21_Record record;
};
static_assert(sizeof(p21_Value) == 8);

// What an INTEGER or REAL whose text its value cannot hold carries to the
// actions; no number read from a file is either.
constexpr int64_t kIntegerOutOfRange = INT64_MAX;
constexpr double kRealOutOfRange = __builtin_nan("");

// Parses one unit of the current input file: the header section or one
// data-section entity. Returns 0; a syntax error raises cct_GenericException.
int ParseUnit();

// While scanning, a definition of the plain form  #12=KEYWORD(...);  is
// located without the parser (on by default; tests compare both ways).
void p21_SetScanFastPath(bool on);
// While evaluating, a record of the plain form  KEYWORD(...);  is read
// without the automaton (on by default; tests compare both ways).
void p21_SetEvaluateFastPath(bool on);

// Gives back what the calling thread's parser keeps for its next call,
// before the thread ends.
void p21_ReleaseThreadState();

// The text that the header read names as expected, or null.
const char* p21_ExpectedHeaderName();
// Depth of the counter stack of embedded lists being read.
int p21_CounterDepth();

// Token source for the generated parser. An exception of the scanner is
// kept (see p21_KeepException) and the parser is told of an error instead.
int p21_Lex(p21_Value* value);
// Keeps the exception being handled, for ParseUnit to raise again once the
// parser has cleaned up; called from a catch block.
void p21_KeepException();

// The parser's account of a syntax error for a listener of the reports:
// the token it found and those it would have taken, by their grammar names.
bool p21_SyntaxWanted();
void p21_NoteSyntaxError(const char* found, const char* const* expected, int count);

// Releasing what a parse made and does not hand on.
void p21_ReleaseValue(cct_Type* value);
void p21_ReleaseParameters(p21_Parameters* list);
void p21_ReleaseList(cct_AggregateType_1d* list);
void p21_ReleaseRecord(p21_Record record);

// Header section.
void p21_ExpectHeaderEntity(const char* name);
void p21_HeaderEntity(const char* keyword, p21_Parameters** list);

// Data section.
void p21_InstanceLocated(char** name, int64_t position, p21_Record rhs);
void p21_ScopeConstruct();
void p21_ScopeCompleted(char** name, p21_Record* rhs);
void p21_EndOfData();
void p21_EndOfFile();
void p21_InstanceEvaluated(p21_Record* rhs);
cct_Type* p21_EntityReference(char** name);
void p21_ExportedReference(cct_Type** reference);

// Records.
p21_Record p21_SimpleRecord(const char* keyword, p21_Parameters** list);
p21_Record p21_UserDefinedRecord(char** keyword, p21_Parameters** list);
void p21_ComplexElement(p21_Parameters** list);
p21_Record p21_NoRecord();
cct_Type* p21_TypedParameter(const char* keyword, cct_Type** inner);

// Parameter lists.
p21_Parameters* p21_NoParameters();
p21_Parameters* p21_FirstParameter(cct_Type** parameter);
p21_Parameters* p21_NextParameter(p21_Parameters** list, cct_Type** parameter);

// Simple parameters.
cct_Type* p21_Redefined();
cct_Type* p21_Integer(int64_t value);
cct_Type* p21_Real(double value);
cct_Type* p21_Logical(int32_t value);
cct_Type* p21_Enumeration(char** text);
cct_Type* p21_String(char** text);
cct_Type* p21_Binary(char** text);

// Embedded lists.
void p21_BeginList();
cct_AggregateType_1d* p21_FirstListEntry(cct_Type** entry);
cct_AggregateType_1d* p21_NextListEntry(cct_AggregateType_1d** list, cct_Type** entry);
cct_AggregateType_1d* p21_EndList(cct_AggregateType_1d** list);
cct_AggregateType_1d* p21_EmptyList();
cct_Type* p21_ListParameter(cct_AggregateType_1d* list);
