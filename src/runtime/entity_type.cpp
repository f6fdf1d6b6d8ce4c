#include "runtime/entity_type.h"
