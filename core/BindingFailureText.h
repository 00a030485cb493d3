#pragma once
// The line that follows "RUVLib failed...": where the device library was looked for
// and why it could not be bound, in the user's language.

#include <string>

#include "device/BindingFailure.h"

// Empty when nothing failed.
std::string BindingFailureText(const BindingFailure& failure);
