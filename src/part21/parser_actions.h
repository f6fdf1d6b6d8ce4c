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
// identifier of its keyword while scanning.
struct p21_Record {
  cct_Instance* instance;
  int32_t entityID;
};

// One slot of the parser's value stack.
union p21_Value {
  int32_t integer;
  double real;
  char* text;             // owned
  const char* keyword;    // lives until the end of the parse call
  DefinitionPosition position;
  cct_Type* parameter;    // owned unless a registered instance
  p21_Parameters* parameters;
  cct_AggregateType_1d* aggregate;
  p21_Record record;
};

// Parses one unit of the current input file: the header section or one
// data-section entity. Returns 0; a syntax error raises cct_GenericException.
int ParseUnit();

// The text that the header read names as expected, or null.
const char* p21_ExpectedHeaderName();
// Depth of the counter stack of embedded lists being read.
int p21_CounterDepth();

// Token source for the generated parser.
int p21_Lex(p21_Value* value);

// Releasing what a parse made and does not hand on.
void p21_ReleaseValue(cct_Type* value);
void p21_ReleaseParameters(p21_Parameters* list);
void p21_ReleaseList(cct_AggregateType_1d* list);
void p21_ReleaseRecord(p21_Record record);

// Header section.
void p21_ExpectHeaderEntity(const char* name);
void p21_HeaderEntity(const char* keyword, p21_Parameters** list);

// Data section.
void p21_InstanceLocated(char** name, const DefinitionPosition& position, p21_Record rhs);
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
cct_Type* p21_Integer(int32_t value);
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
