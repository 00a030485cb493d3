#pragma once
// Why the device library could not be bound, as one sentence the owner can act on:
// which file is missing or wrong, in which folder, and what to put there. The window
// shows it below its own message; kolvex-cli prints it as its one line.

#include <string>

#include "device/BindingFailure.h"

// The sentence for `failure`, in the user's language, its folder written with the
// system's own separators; empty when nothing failed.
std::string BindingFailureText(const BindingFailure& failure);
