#pragma once
// Whether the program holds the rights the maker's device library needs.

// True when the program runs without the administrator rights that reading a disk
// directly needs (Windows, when the process is not elevated). False on Linux, where
// the program never needs them, and when the system cannot say.
bool LacksAdministratorRights();
