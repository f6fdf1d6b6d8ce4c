#include "runtime/scope.h"
