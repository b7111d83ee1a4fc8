// What one session does with one note, from the state of its two sides and the host's records.
#pragma once

namespace replhost {

// A side's state of one note. Absent: not there. Unchanged / Changed: there, and (un)changed since
// the last session; without a record every note that is there counts as new, that is changed.
// Unknown: the device was sent the note but never named its identifier (nothing can be said of it).
// Busy: there but unusable this session (unreadable, locked, in dispute): leave the note alone.
enum class Side { Absent, Unchanged, Changed, Unknown, Busy };

enum class Action {
  None,             // nothing to do (the record may still be refreshed)
  ToDesktop,        // the device's version goes to the desktop
  ToDevice,         // the desktop's version goes to the device
  DeleteOnDesktop,  // the device deleted the note: delete the desktop file
  DeleteOnDevice,   // the desktop deleted the note: delete the device's note
  Conflict,         // both changed: the device's version wins the name, the desktop's is kept beside it
  Reconcile,        // both changed to the same bytes: mark as sent, no transfer
  Forget,           // gone on both sides: drop the record
  // Not decided by Decide, but by pairing: a note gone under one name and new under another with
  // the same bytes was renamed or moved.
  RenameOnDevice,   // renamed on the desktop: the device's note is renamed, keeping its identifier
  RenameOnDesktop,  // renamed on the device: the desktop file is renamed
};

// `known`: the records hold the note from an earlier session. `sameContent`: both sides are there and
// hold the same bytes (only looked at when both changed).
Action Decide(Side device, Side desktop, bool known, bool sameContent);

const char* ActionName(Action a);

}  // namespace replhost
