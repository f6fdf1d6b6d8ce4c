#include "runtime/containers.h"
