#include "runtime/enum_select.h"
