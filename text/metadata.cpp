#include "text/metadata.h"
