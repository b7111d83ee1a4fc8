// The sync provider's trace and settings, defined by the provider library.
#pragma once
#include "windows.h"

// Writes one formatted trace line to the debug output.
BOOL WriteLog(LPCWSTR format, ...);

struct ProviderSettingsRecord {
  BOOL Full, Enum, Oids, ToNotes, TxtSync, WavSync, PwiSync, Pwi2Txt, Templates;
};
extern ProviderSettingsRecord ProviderSettings;
