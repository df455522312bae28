#pragma once
// What the error box says for an error's message (UTF-8).

#include <string>

// The message, with a full stop appended when its last byte sorts after "." (so a sentence gets
// one, while a message ending in a quote or a full stop of its own is left as it is).
std::string ErrorBoxText(std::string message);
