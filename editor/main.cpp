// The host's start of the editor: installs it in the device as \Program Files\Quillet\Quillet.exe
// with its help page beside it, then runs it on the phone screen.
#include "appmain.h"
#include "qrt.h"
#include "qrt_run.h"

namespace {
int WINAPI InstalledWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show) {
  qrt::InstallProgram(u"\\Program Files\\Quillet\\Quillet.exe", {"Quillet.htm"});
  return QuilletWinMain(instance, previous, commandLine, show);
}
}  // namespace

int main(int argc, char** argv) { return gwes::RunProgram(argc, argv, InstalledWinMain); }
