#pragma once

#include "Files.h"

// The form in which path reaches Windows' file calls. Paths of MAX_PATH (260) characters or
// more go in the \\?\ form, which lifts the limit; as that form also turns off the system's
// clean-up of the path, its slashes are made backslashes. Other paths are left as they are.
Path LongPathForm(const Path& path);
