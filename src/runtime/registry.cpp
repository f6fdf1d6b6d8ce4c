#include "runtime/registry.h"
