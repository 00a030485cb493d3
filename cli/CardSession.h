#pragma once
// Opening the card for a command: bind the device library and check that a card is
// attached. On failure prints a clear message to standard error and returns false.

#include <cstdint>

class CRuvLib;

bool OpenCard(CRuvLib& lib, uint8_t* driveNumber = nullptr);
