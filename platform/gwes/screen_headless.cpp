// The headless screen: nothing to show and no host to ask for input; the manual clock. A run on it is
// driven by its script alone.
#include "screen.h"

namespace gwes::screen {
namespace {

class Headless final : public Backend {
 public:
  void Present(const gdi::Surface&) override {}
  bool NextInput(uint64_t) override { return false; }
  bool ManualClock() const override { return true; }
};

}  // namespace

std::unique_ptr<Backend> MakeHeadlessBackend() { return std::make_unique<Headless>(); }

}  // namespace gwes::screen
