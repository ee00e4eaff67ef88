#include "irLib/PrecisionTimer.h"
