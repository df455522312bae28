#pragma once

#include <string>

// The folder Flight Simulator X was installed in, from the machine-wide registry: empty, or
// ending in a backslash. Raises ERegistryException when the value is not text.
std::u16string FindSimulatorFolder();
