/*
 * Builds an error's whole text once, at construction, from the system's number, which is kept
 * beside it.
 */
#include "Exceptions.h"

std::string InOutErrorMessage(uint32_t code) {
  switch (code) {
    case ErrorFileNotFound: return "File not found";
    case ErrorPathNotFound: return "Invalid filename";
    case ErrorTooManyOpenFiles: return "Too many open files";
    case ErrorAccessDenied: return "File access denied";
    // Numbers named in the enum but not above end here too: 112 gives "I/O error 112".
    default: return "I/O error " + std::to_string(code);
  }
}

EInOutError::EInOutError(uint32_t code) : Exception(InOutErrorMessage(code)), code_(code) {}

EInOutError::EInOutError(uint32_t code, const std::string& context)
    : Exception(context + ": " + InOutErrorMessage(code)), code_(code) {}
