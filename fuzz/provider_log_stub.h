// The fuzzers stand in for the provider's log and settings: the converter writes through WriteLog,
// whose output only has to be well-formed, and the first input byte chooses the trace settings.
#pragma once
#include <cstdarg>

#include "provider_log.h"

ProviderSettingsRecord ProviderSettings = {};

BOOL WriteLog(LPCWSTR format, ...) {
  WCHAR buffer[1024];
  va_list args;
  va_start(args, format);
  _vsnwprintf(buffer, 1023, format, args);
  va_end(args);
  buffer[1023] = 0;
  return TRUE;
}
