/*
 * Answers from the compiler's built-in processor check at run time.
 */
#include "Processor.h"

bool ProcessorHasSse2() {
#if defined(__i386__) || defined(__x86_64__)
  return __builtin_cpu_supports("sse2");
#else
  return false;
#endif
}
