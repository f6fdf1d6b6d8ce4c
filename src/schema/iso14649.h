// The generated classes of the ISO 14649 schema (namespace iso14649), for
// code that works with one entity's members directly instead of through
// Attribute(i).
#pragma once

#include "schema/iso14649_entities.h"
#include "schema/iso14649_types.h"
#include "schema/schema.h"
