// The sync decision table (see decide.h).
#include "decide.h"

namespace replhost {

Action Decide(Side device, Side desktop, bool known, bool sameContent) {
  if (device == Side::Busy || desktop == Side::Busy) return Action::None;
  const bool onDevice = device == Side::Unchanged || device == Side::Changed;
  const bool onDesktop = desktop != Side::Absent;
  // Without a record there is no "since the last session": whatever is there is new.
  if (!known) {
    if (onDevice) device = Side::Changed;
    if (onDesktop) desktop = Side::Changed;
  }
  if (device == Side::Unknown) {
    // Nothing is known of the device's copy, so it is never deleted through a guess; a desktop
    // change is sent again (it lands on the same note by name).
    if (desktop == Side::Absent) return Action::Forget;
    return desktop == Side::Changed ? Action::ToDevice : Action::None;
  }
  if (!onDevice && !onDesktop) return known ? Action::Forget : Action::None;
  if (onDevice && !onDesktop) {
    // Deleted on the desktop, unless the device changed it since: then it comes back.
    if (!known || device == Side::Changed) return Action::ToDesktop;
    return Action::DeleteOnDevice;
  }
  if (!onDevice && onDesktop) {
    if (!known || desktop == Side::Changed) return Action::ToDevice;
    return Action::DeleteOnDesktop;
  }
  if (device == Side::Changed && desktop == Side::Changed) return sameContent ? Action::Reconcile : Action::Conflict;
  if (device == Side::Changed) return Action::ToDesktop;
  if (desktop == Side::Changed) return Action::ToDevice;
  return Action::None;
}

const char* ActionName(Action a) {
  switch (a) {
    case Action::ToDesktop:
      return "to-desktop";
    case Action::ToDevice:
      return "to-device";
    case Action::DeleteOnDesktop:
      return "delete-on-desktop";
    case Action::DeleteOnDevice:
      return "delete-on-device";
    case Action::Conflict:
      return "conflict";
    case Action::Reconcile:
      return "reconcile";
    case Action::Forget:
      return "forget";
    case Action::RenameOnDevice:
      return "rename-on-device";
    case Action::RenameOnDesktop:
      return "rename-on-desktop";
    case Action::None:
      break;
  }
  return "none";
}

}  // namespace replhost
