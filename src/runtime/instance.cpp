#include "runtime/instance.h"
