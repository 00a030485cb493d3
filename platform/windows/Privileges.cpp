/*
 * Asks the process token whether it is elevated; when the token cannot be queried, the answer is
 * false, as for an elevated process.
 */
#include "platform/Privileges.h"

#include <windows.h>

bool LacksAdministratorRights() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const bool known =
      GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) != 0;
  CloseHandle(token);
  return known && elevation.TokenIsElevated == 0;
}
