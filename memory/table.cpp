#include "memory/table.h"
