// Helpers shared by the holders that keep values natively (selects,
// aggregates) and hand them out again as fresh holders.
#pragma once

#include "runtime/diagnostics.h"
#include "runtime/types.h"

// A new runtime holder of a simple or enumeration kind (5 to 10, 17), or
// null for any other kind.
cct_Type* cct_NewBuiltinHolder(int kind);

// Sets a fresh holder from a natively kept value of the given kind: the
// number for 5, 7 and 17, the double for 6, the index (or, with
// genericText, the text) for 8, a copy of the text for 9 and 10. False when
// the holder is not of a class that can take that kind.
bool cct_FillHolder(cct_Type* holder, int kind, const cct_Value& value, bool genericText);

// The report for a type identifier that the factory cannot make a holder
// of: error 257 with the source file, the operation and the identifier.
void cct_ReportUnknownType(const char* file, const char* operation, int id);

// The null check of the holders' ProcessParameter: true when source is null,
// after the report with that code, naming the operation.
bool cct_ReportedNullSource(const cct_Type* source, const char* operation, int code = cct_ERROR + cct_NULL_PARAMETER);
