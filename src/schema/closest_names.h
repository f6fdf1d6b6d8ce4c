// The schema's names nearest to a name that matches none of them, for hints
// such as "did you mean centerdrill?".
//
// Names are compared without regard to letter case (files write them in
// upper case, the schema in lower case) by edit distance, where a blank,
// hyphen or underscore left out or put in costs like any other letter.
#pragma once

#include <string>
#include <vector>

#include "runtime/registry.h"

// The edit distance of a and b, letters compared case-insensitively.
int NameDistance(const std::string& a, const std::string& b);

// The names of rows (ended by a row with identifier 0) at the smallest
// distance from name, in row order, if that distance is within the cut-off:
// a third of the name's length, at least 1 and at most 3. None when a row
// matches exactly (up to case) or none is close enough.
std::vector<std::string> ClosestNames(const std::string& name, const cct_RegistryRow* rows);

// The same over the entities of the compiled schema.
std::vector<std::string> ClosestEntityNames(const std::string& name);
