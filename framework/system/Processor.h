#pragma once
// What the processor the program runs on can do, where the program chooses between forms of
// its code.

// Whether the processor has SSE2; false on any that is not x86.
bool ProcessorHasSse2();
