// Parsing of the soft-key bar resource into records, before anything is built from it: a damaged
// resource must fail the bar cleanly instead of reading past its end.
#include "bar_resource.h"

namespace aygshell {
namespace {
constexpr size_t kWordsPerButton = 7;
// The bar has two soft keys; more records than this can only be damage.
constexpr size_t kMaxButtons = 16;

WORD WordAt(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
}  // namespace

bool ParseBarResource(const BYTE* data, size_t size, BarRecord* out) {
  if (!data || !out || size < 4) return false;
  BarRecord bar;
  bar.menuId = WordAt(data);
  size_t count = WordAt(data + 2);
  if (count == 0 || count > kMaxButtons) return false;
  if ((size - 4) / (kWordsPerButton * 2) < count) return false;
  const BYTE* p = data + 4;
  for (size_t i = 0; i < count; ++i, p += kWordsPerButton * 2) {
    BarButtonRecord b;
    b.image = WordAt(p);
    b.command = WordAt(p + 2);
    b.state = WordAt(p + 4);
    b.style = WordAt(p + 6);
    b.label = WordAt(p + 8);
    // p + 10 is reserved
    b.submenu = WordAt(p + 12);
    bar.buttons.push_back(b);
  }
  *out = std::move(bar);
  return true;
}

}  // namespace aygshell
