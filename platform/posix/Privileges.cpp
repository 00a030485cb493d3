#include "platform/Privileges.h"

// The stand-in library reads image files with the user's own rights.
bool LacksAdministratorRights() { return false; }
