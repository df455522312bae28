#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Exceptions.h"

// The message of the error that run raised; a test failure when it raised none.
template <class Run>
std::string ErrorMessageOf(Run run) {
  try {
    run();
  } catch (const Exception& error) {
    return error.what();
  }
  ADD_FAILURE() << "no error was raised";
  return {};
}
