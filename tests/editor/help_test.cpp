// Context help as the device starts it: the page beside the installed program or in the Windows
// folder, the browser on a Smartphone and the help viewer on a Pocket PC, at the topic's anchor.
#include <unistd.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "help.h"
#include "resource.h"
#include "start_log.h"

using namespace edtest;

namespace {

class HelpTest : public EditorTest {
 protected:
  StartLog starts;
};

TEST_F(HelpTest, OpensThePageAtTheTopicsAnchor) {
  struct Case {
    const char* name;
    const char* profile;
    bool pageBeside;
    UINT topic;
    const char* start;
  } cases[] = {
      {"browser, page beside the program", "smartphone", true, IDS_TOPIC_FONT,
       R"(start program="\\Windows\\iexplore.exe" args="\\Program Files\\Quillet\\Quillet.htm#font")"},
      {"help viewer: the page's name alone", "pocketpc", true, IDS_TOPIC_FONT,
       R"(start program="peghelp.exe" args="file:Quillet.htm#font")"},
      {"no page beside the program", "smartphone", false, IDS_TOPIC_ABOUT,
       R"(start program="\\Windows\\iexplore.exe" args="\\Windows\\Quillet.htm#about")"},
      {"a topic without its string opens the top", "smartphone-hires", true, 9999,
       R"(start program="\\Windows\\iexplore.exe" args="\\Program Files\\Quillet\\Quillet.htm#")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseProfile(c.profile);
    // The program as the device holds it, with the build's help page beside it.
    ASSERT_TRUE(qrt::InstallProgram(u"\\Program Files\\Quillet\\Quillet.exe", {"Quillet.htm"}));
    std::string page;
    ASSERT_TRUE(qrt::DeviceToHost(TEXT("\\Program Files\\Quillet\\Quillet.htm"), page));
    ASSERT_EQ(access(page.c_str(), F_OK), 0) << "the build puts the page beside the programs";
    if (!c.pageBeside) {
      ASSERT_EQ(unlink(page.c_str()), 0);
    }
    starts.lines.clear();
    ShowHelp(nullptr, c.topic);
    ASSERT_EQ(starts.lines.size(), 1u);
    EXPECT_EQ(starts.lines[0], c.start);
  }
}

}  // namespace
