// replhost's commands, one file each.
#pragma once
#include <string>

namespace replhost {

int Install(const std::string& library);
int Uninstall();
int Status();
// One two-way session between the device's notes and a desktop folder; `failed` tells whether any
// note could not be synced. Returns false when the session could not run at all. Without
// `announceIdle`, a session that does nothing prints nothing (not even "done 0").
bool SyncSession(const std::string& desktop, bool* failed, bool announceIdle);
int Sync(const std::string& desktop);
int Watch(const std::string& desktop);

// Errors go to standard error with the program's name.
void Complain(const std::string& text);

}  // namespace replhost
