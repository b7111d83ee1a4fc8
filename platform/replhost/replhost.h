// replhost's commands, one file each.
#pragma once
#include <string>

namespace replhost {

int Install(const std::string& library);
int Uninstall();
int Status();
struct SyncOptions {
  // Without it, a session that does nothing prints nothing (not even "done 0").
  bool announceIdle = true;
  // Lets a session delete more than 50 notes and more than half of one side.
  bool allowMassDelete = false;
};

// One two-way session between the device's notes and a desktop folder; `failed` tells whether any
// note could not be synced. Returns false when the session could not run at all.
bool SyncSession(const std::string& desktop, const SyncOptions& options, bool* failed);
int Sync(const std::string& desktop, const SyncOptions& options);
int Watch(const std::string& desktop, const SyncOptions& options);

// Errors go to standard error with the program's name.
void Complain(const std::string& text);

}  // namespace replhost
