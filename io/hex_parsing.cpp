#include "io/hex_parsing.h"
