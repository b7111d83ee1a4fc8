// FindObjects' changed group sorted into changes and removals by what exists on the device, never
// by the object count of the GetObjTypeInfo walk made just before.
#include <gtest/gtest.h>

#include <map>

#include "provider.h"
#include "qtest.h"

namespace replhost {
namespace {

class ReplhostChangedGroupTest : public qtest::DeviceTest {};

TEST_F(ReplhostChangedGroupTest, ExistenceDecidesNotTheEarlierCount) {
  struct Case {
    const char* what;
    UINT cObjects;  // what GetObjTypeInfo counted before FindObjects ran
    std::vector<UINT> group;
    std::vector<UINT> existing;
    std::vector<UINT> changed, removed;
    UINT zeros;
  } cases[] = {
      // Two unchanged notes and one changed when counted; two more made before the listing.
      {"notes made between the calls", 3, {3, 4, 5}, {3, 4, 5}, {3, 4, 5}, {}, 0},
      {"a removal beside notes made between the calls", 2, {9, 3, 4}, {3, 4}, {3, 4}, {9}, 0},
      {"a note removed between the calls", 4, {7, 8}, {7}, {7}, {8}, 0},
      {"only removals", 2, {5, 6}, {}, {}, {5, 6}, 0},
      {"identifiers 0 are counted apart", 5, {0, 5, 0}, {5}, {5}, {}, 2},
      {"an empty group", 2, {}, {}, {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<UINT, std::u16string> device;
    for (UINT id : c.existing) device[id] = u"\\My Documents\\n" + std::u16string(1, char16_t(u'0' + id)) + u".pwi";
    Provider::Enumeration e;
    e.cObjects = c.cObjects;
    e.unchanged = {1, 2};
    SortChangedGroup(c.group.data(), static_cast<UINT>(c.group.size()), [&](UINT id) {
      auto it = device.find(id);
      return it == device.end() ? std::u16string() : it->second;
    }, e);
    EXPECT_EQ(e.changed, c.changed);
    EXPECT_EQ(e.removed, c.removed);
    EXPECT_EQ(e.zeros, c.zeros);
    std::vector<std::u16string> paths;
    for (UINT id : c.changed) paths.push_back(device[id]);
    EXPECT_EQ(e.changedPaths, paths);
  }
}

}  // namespace
}  // namespace replhost
