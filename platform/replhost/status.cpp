// `replhost status`: what the installed provider reports about its notes, one object a line.
#include <unistd.h>

#include <cstdio>

#include "provider.h"
#include "qrt.h"
#include "replhost.h"

namespace replhost {

int Status() {
  std::u16string store;
  std::string error;
  if (!RegisteredStore(store, &error)) {
    Complain(error);
    return 1;
  }
  // The provider's identifier table admits one process: while a session runs, this one waits its turn.
  int lock = LockDevice(&error);
  if (lock < 0) {
    Complain(error);
    return 1;
  }
  struct Unlock {
    int fd;
    ~Unlock() { close(fd); }
  } unlock{lock};
  Provider provider;
  if (!provider.Load(store, true, &error) || !provider.Begin(&error)) {
    Complain(error);
    return 1;
  }
  Provider::Enumeration e;
  if (!provider.Enumerate(e, &error)) {
    Complain(error);
    return 1;
  }
  printf("objects %u bytes %u\n", e.cObjects, e.cbAllObj);
  auto show = [&](const std::vector<UINT>& ids, const char* state) {
    for (UINT id : ids) {
      if (id == 0) continue;  // the provider's marker of a burst of changes, not an object
      std::string path = qrt::ToUtf8(provider.PathOf(id));
      printf("%08X %s %s\n", id, state, path.empty() ? "-" : path.c_str());
    }
  };
  show(e.unchanged, "unchanged");
  show(e.removed, "removed");
  show(e.changed, "changed");
  provider.End();
  return fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace replhost
