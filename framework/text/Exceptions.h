#pragma once
// The errors the program raises. Each carries the text the user is shown (UTF-8);
// the window framework is the only place that catches them.

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

// Windows' own error numbers, which the messages and the retry rules are written in.
// The POSIX stand-ins translate errno into these, so both platforms say the same.
enum : uint32_t {
  ErrorFileNotFound = 2,
  ErrorPathNotFound = 3,
  ErrorTooManyOpenFiles = 4,
  ErrorAccessDenied = 5,
  ErrorNotEnoughMemory = 8,
  ErrorSharingViolation = 32,
  ErrorLockViolation = 33,
  ErrorHandleDiskFull = 39,
  ErrorDiskFull = 112,
};

class Exception : public std::exception {
 public:
  // exitCode: what the program that shows it ends with, for a setup that runs it as a step.
  explicit Exception(std::string message, int exitCode = 1) : message_(std::move(message)), exitCode_(exitCode) {}
  const char* what() const noexcept override { return message_.c_str(); }
  int ExitCode() const { return exitCode_; }

 private:
  std::string message_;
  int exitCode_;
};

// A failed read, write, close or open, with the operating system's error number.
class EInOutError : public Exception {
 public:
  explicit EInOutError(uint32_t code);
  // For errors that name the file and what was being done: "<context>: <message for code>".
  EInOutError(uint32_t code, const std::string& context);
  uint32_t ErrorCode() const { return code_; }

 private:
  uint32_t code_;
};

// The text shown for an operating system error number.
std::string InOutErrorMessage(uint32_t code);

class ERegistryException : public Exception {
 public:
  using Exception::Exception;
};
