/* The public header compiles as C and its records keep their layout there too. */
#include "torvane.h"

static_assert(sizeof(ANALYZE_INFO) == 28, "ANALYZE_INFO seen from C");

int torvane_header_compiles_as_c(void) { return (int)sizeof(ANALYZE_INFO); }
