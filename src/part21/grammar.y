/* The exchange-file grammar. One call of the parser reads one unit: the
   header section up to DATA;, or one entity of the data section. The actions
   that end a call (the header, a located definition, an evaluated one) sit in
   states that reduce without a look-ahead, so no token past the unit is read.
   The actions themselves live in parser_actions.cpp. plain_record.cpp
   replays some rules without the automaton and keeps a copy of them; the
   build stops when a change here leaves that copy behind.

   The C automaton is compiled as C++ and knows nothing of exceptions, so no
   exception may pass through it: the scanner's and the actions' are caught
   where they arise, kept, and raised again by ParseUnit once the automaton
   has freed every value on its stacks. */

%require "3.8"
%define api.pure full
%define api.prefix {p21yy}
%define api.token.prefix {P21T_}
%define api.value.type {p21_Value}
%define parse.error custom
%define lr.type lalr

%code requires {
#include "part21/parser_actions.h"
}

%code {
#include <cstddef>
#include <cstdint>
#include <cstdlib>

// The values are plain unions: the stacks grow by copying their bytes.
#define P21YYSTYPE_IS_TRIVIAL 1
#define YYINITDEPTH 150
// No fixed limit: the stacks double until memory runs out, as far as the
// byte count of both stacks can be computed.
#define YYMAXDEPTH \
  static_cast<YYPTRDIFF_T>((PTRDIFF_MAX - 64) / static_cast<YYPTRDIFF_T>(sizeof(yy_state_t) + sizeof(p21_Value)))
#define YYMALLOC std::malloc
#define YYFREE std::free

static int p21yylex(p21_Value* value) { return p21_Lex(value); }
static void p21yyerror(const char*) {
  // Reported by ParseUnit once the parser has cleaned up, so that the
  // report is the last thing the failed call writes.
}

// An action that raises leaves the values of its rule's symbols in their
// slots; they are freed here, the rest of the stacks by the error path.
#define P21_GUARDED(...)                                                     \
  do {                                                                       \
    try {                                                                    \
      __VA_ARGS__;                                                           \
    } catch (...) {                                                          \
      p21_KeepException();                                                   \
      for (int yyi = 1 - yylen; yyi <= 0; ++yyi)                             \
        yydestruct("Cleanup", YY_ACCESSING_SYMBOL(yyssp[yyi]), &yyvsp[yyi]); \
      YYERROR;                                                               \
    }                                                                        \
  } while (0)
}

%token <text> ENTITY_NAME 257
%token <text> ENUM 258
%token <keyword> KEYWORD 259
%token <text> STRING 260
%token <text> BINARY 261
%token <text> USER_DEFINED_KEYWORD 262
%token <wide> INTEGER 263
%token <integer> LOGICAL 264
%token <real> REAL 265
%token <position> EQUALS 266
%token COMMA 267
%token DATA 268
%token ENDSCOPE 269
%token ENDSEC 270
%token END_ISO_10303_21 271
%token HEADER 272
%token LEFT_PAREN 273
%token SEMICOLON 274
%token MISSING 275
%token REDEFINE 276
%token RIGHT_PAREN 277
%token SCOPE 278
%token SLASH 279
%token ISO_10303_21 280

%type <text> EntityName
%type <parameter> EntityReference Parameter Simple_Type_Record ListEntry
%type <parameters> Parameters
%type <aggregate> EmbeddedList List
%type <record> Simple_Record Subsuper_Record Entity_Instance_RHS

%destructor { free($$); } <text>
%destructor { p21_ReleaseValue($$); } <parameter>
%destructor { p21_ReleaseParameters($$); } <parameters>
%destructor { p21_ReleaseList($$); } <aggregate>
%destructor { p21_ReleaseRecord($$); } <record>

%start Start

%%

Start
  : DataEntity
  | HeaderSection
  ;

ExchangeFile
  : ISO_10303_21 SEMICOLON HeaderSection DataSection END_ISO_10303_21 SEMICOLON
  ;

HeaderSection
  : ISO_10303_21 SEMICOLON HEADER SEMICOLON HeaderEntities ENDSEC SEMICOLON DATA SEMICOLON
      { YYACCEPT; }
  ;

HeaderEntities
  : ReqHdrEntities
  | ReqHdrEntities OptHdrEntities
  ;

ReqHdrEntities
  : { p21_ExpectHeaderEntity("file_description"); }
    HeaderEntity
    { p21_ExpectHeaderEntity("file_name"); }
    HeaderEntity
    { p21_ExpectHeaderEntity("file_schema"); }
    HeaderEntity
      { p21_ExpectHeaderEntity(nullptr); }
  ;

OptHdrEntities
  : OptHdrEntity SEMICOLON
  | OptHdrEntities OptHdrEntity SEMICOLON
  ;

OptHdrEntity
  : HeaderEntity
  ;

DataSection
  : DATA SEMICOLON DataEntities ENDSEC SEMICOLON
  ;

DataEntities
  : DataEntity
  | DataEntities DataEntity
  ;

DataEntity
  : DataEntityForSearch
  | DataEntityForEvaluate
  | ENDSEC SEMICOLON END_ISO_10303_21 SEMICOLON
      { p21_EndOfFile(); }
  ;

DataEntityForSearch
  : EntityName EQUALS Entity_Instance_RHS SEMICOLON
      { P21_GUARDED(p21_InstanceLocated(&$1, $2, $3); YYACCEPT); }
  | EntityName EQUALS SCOPE { p21_ScopeConstruct(); } DataEntities ENDSCOPE Entity_export Entity_Instance_RHS SEMICOLON
      { P21_GUARDED(p21_ScopeCompleted(&$1, &$8)); }
  | ENDSEC
      { p21_EndOfData(); }
  ;

DataEntityForEvaluate
  : Entity_Instance_RHS SEMICOLON
      { P21_GUARDED(p21_InstanceEvaluated(&$1); YYACCEPT); }
  | EQUALS Entity_Instance_RHS SEMICOLON
      { P21_GUARDED(p21_InstanceEvaluated(&$2); YYACCEPT); }
  ;

EntityName
  : ENTITY_NAME
      { $$ = $1; }
  ;

EntityReference
  : ENTITY_NAME
      { P21_GUARDED($$ = p21_EntityReference(&$1)); }
  ;

HeaderEntity
  : KEYWORD LEFT_PAREN Parameters RIGHT_PAREN SEMICOLON
      { P21_GUARDED(p21_HeaderEntity($1, &$3)); }
  ;

Entity_Instance_RHS
  : Simple_Record
      { $$ = $1; }
  | Subsuper_Record
      { $$ = $1; }
  ;

Subsuper_Record
  : LEFT_PAREN Subsuper_Record_List RIGHT_PAREN
      { $$ = p21_NoRecord(); }
  ;

Subsuper_Record_List
  : Subsuper_Record_List_Element
  | Subsuper_Record_List Subsuper_Record_List_Element
  ;

Subsuper_Record_List_Element
  : KEYWORD LEFT_PAREN Parameters RIGHT_PAREN
      { P21_GUARDED(p21_ComplexElement(&$3)); }
  ;

Simple_Record
  : KEYWORD LEFT_PAREN Parameters RIGHT_PAREN
      { P21_GUARDED($$ = p21_SimpleRecord($1, &$3)); }
  | USER_DEFINED_KEYWORD LEFT_PAREN Parameters RIGHT_PAREN
      { P21_GUARDED($$ = p21_UserDefinedRecord(&$1, &$3)); }
  ;

Simple_Type_Record
  : KEYWORD LEFT_PAREN Parameter RIGHT_PAREN
      { P21_GUARDED($$ = p21_TypedParameter($1, &$3)); }
  ;

Parameters
  : %empty
      { P21_GUARDED($$ = p21_NoParameters()); }
  | Parameter
      { P21_GUARDED($$ = p21_FirstParameter(&$1)); }
  | Parameters COMMA Parameter
      { P21_GUARDED($$ = p21_NextParameter(&$1, &$3)); }
  ;

Parameter
  : MISSING
      { $$ = nullptr; }
  | REDEFINE
      { P21_GUARDED($$ = p21_Redefined()); }
  | INTEGER
      { P21_GUARDED($$ = p21_Integer($1)); }
  | REAL
      { P21_GUARDED($$ = p21_Real($1)); }
  | LOGICAL
      { P21_GUARDED($$ = p21_Logical($1)); }
  | ENUM
      { P21_GUARDED($$ = p21_Enumeration(&$1)); }
  | STRING
      { P21_GUARDED($$ = p21_String(&$1)); }
  | BINARY
      { P21_GUARDED($$ = p21_Binary(&$1)); }
  | Simple_Type_Record
      { $$ = $1; }
  | EntityReference
      { $$ = $1; }
  | EmbeddedList
      { $$ = p21_ListParameter($1); }
  ;

Entity_export
  : %empty
  | SLASH EntityReferences SLASH
  ;

EntityReferences
  : EntityReference
      { P21_GUARDED(p21_ExportedReference(&$1)); }
  | EntityReferences COMMA EntityReference
      { P21_GUARDED(p21_ExportedReference(&$3)); }
  ;

EmbeddedList
  : LEFT_PAREN { P21_GUARDED(p21_BeginList()); } List RIGHT_PAREN
      { $$ = p21_EndList(&$3); }
  | LEFT_PAREN RIGHT_PAREN
      { P21_GUARDED($$ = p21_EmptyList()); }
  ;

List
  : ListEntry
      { P21_GUARDED($$ = p21_FirstListEntry(&$1)); }
  | List COMMA ListEntry
      { P21_GUARDED($$ = p21_NextListEntry(&$1, &$3)); }
  ;

ListEntry
  : Parameter
      { $$ = $1; }
  ;

%%

// Only a checker listening to the reports is told what was expected; the
// log says "Syntax error." alone.
static int yyreport_syntax_error(const yypcontext_t* context) {
  if (!p21_SyntaxWanted()) return 0;
  yysymbol_kind_t expected[16];
  int n = yypcontext_expected_tokens(context, expected, 16);
  const char* names[16];
  for (int i = 0; i < n && i < 16; ++i) names[i] = yysymbol_name(expected[i]);
  p21_NoteSyntaxError(yysymbol_name(yypcontext_token(context)), names, n < 0 ? 0 : n);
  return 0;
}
