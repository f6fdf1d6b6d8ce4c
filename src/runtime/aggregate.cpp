#include "runtime/aggregate.h"
