#include "runtime/types.h"
