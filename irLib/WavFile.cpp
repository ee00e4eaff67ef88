#include "irLib/WavFile.h"
