// The reference's filter rows with the multiply-add pipes taking one add of
// each sum (built with -mfma; entered only on a CPU that has it).
#define REFERENCE_ROWS_NAMESPACE fma
#include "reference_rows.h"
