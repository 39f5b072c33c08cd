#include "resolve/line_measurement.h"
