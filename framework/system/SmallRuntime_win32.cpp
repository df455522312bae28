// Linked into the shipped program only. The runtime is linked into the executable, and two of
// its pieces would make up almost half of it, for errors that the program never raises:
// - the default handler for an error that nothing catches names the error's type through a
//   demangler; the application catches and shows every error, so one that still escapes only
//   has to end the program;
// - the standard library reports a broken precondition (a string grown past its maximum size,
//   an index out of range) through these functions, whose own forms build the standard error
//   classes on a second, reference-counted string type. Here they raise the program's Exception,
//   which the application shows like any other error.
// Should a later change need another of the runtime's functions of this kind, the linker says
// so (a second definition of one of these), rather than the program changing in silence.

#include <cstdlib>
#include <new>

#include "Exceptions.h"

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

namespace std {
void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_array_new_length(); }
void __throw_length_error(const char* what) { throw Exception(what); }
void __throw_logic_error(const char* what) { throw Exception(what); }
void __throw_out_of_range(const char* what) { throw Exception(what); }
void __throw_out_of_range_fmt(const char* what, ...) { throw Exception(what); }
void __throw_invalid_argument(const char* what) { throw Exception(what); }
void __throw_bad_function_call() { throw Exception("An empty function was called"); }
}  // namespace std
