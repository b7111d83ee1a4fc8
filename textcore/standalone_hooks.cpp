// The editor hooks for programs that have neither a recent-files list nor a title bar (qconv, the
// fuzzers, the benchmarks). A save there is complete once the file is written, so there is nothing
// further to show or remember; they deliberately do nothing.
#include "editor_hooks.h"

int PushRecent(const CMyString&, const CMyString&, int) { return 0; }

void UpdateTitle() {}
