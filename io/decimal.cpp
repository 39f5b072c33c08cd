#include "io/decimal.h"
