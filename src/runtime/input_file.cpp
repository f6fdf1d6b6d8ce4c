#include "runtime/input_file.h"
