// The command line's rule: one path in double quotes; what follows the closing quote is ignored, and
// the first character is always taken for the opening quote.
#include <string>

#include "appmain.h"
#include "appstate.h"
#include "qtest.h"

namespace {

TEST(StartupTest, CommandLinePath) {
  const struct {
    const char16_t* line;
    const char* path;
  } rows[] = {
      {u"\"\\My Documents\\a.txt\"", "\\My Documents\\a.txt"},
      {u"\"\\Temp\\b.txt\" -more text", "\\Temp\\b.txt"},
      {u"\\Temp\\c.txt", "Temp\\c.txt"},
      {u"\"\"", ""},
      {u"\"\\unterminated", "\\unterminated"},
  };
  for (const auto& r : rows) {
    g_document.path = "";
    std::u16string line = r.line;
    TakeCommandLinePath(line.data());
    EXPECT_STREQ(g_document.path.text ? g_document.path.text : "", r.path) << std::string(line.begin(), line.end());
  }
  g_document.path = "kept";
  WCHAR empty[] = u"";
  TakeCommandLinePath(empty);
  EXPECT_STREQ(g_document.path.text, "kept") << "an empty line leaves the path";
  g_document.path = "";
}

}  // namespace
