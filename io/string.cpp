#include "io/string.h"

namespace hexlink {

const string& Newline = "\n"_s;
const string& Space = " "_s;

}  // namespace hexlink
