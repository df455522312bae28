#include <windows.h>

#include "Processor.h"

// Windows says so for SSE2 on x86 and x64 alike (where it is always there).
bool ProcessorHasSse2() { return IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE) != 0; }
