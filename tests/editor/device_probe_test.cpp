// The device probe and the built-in font on each device profile.
#include <cstring>

#include "fixture.h"

using namespace edtest;

namespace {

class DeviceProbeTest : public EditorTest {};

// The profiles' screens: 96 dpi on the phone and the touch-screen device, 131 on the high-resolution
// phone. The 130-pixel threshold itself lies between profiles (96 and 131); no profile sits on it.
TEST_F(DeviceProbeTest, EachProfileGivesItsFlagsAndBuiltInFont) {
  struct Row {
    const char* profile;
    BOOL pocketPC;
    BOOL highRes;
    int dpi;
    LONG height;  // -(dpi * points / 72), 11 points on a phone, 8 on a touch-screen device
  };
  const Row rows[] = {
      {"smartphone", FALSE, FALSE, 96, -14},
      {"smartphone-hires", FALSE, TRUE, 131, -20},
      {"pocketpc", TRUE, FALSE, 96, -10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.profile);
    UseProfile(row.profile);
    g_deviceFlags = DeviceFlags{};
    HDC hdc = GetDC(nullptr);
    ASSERT_EQ(GetDeviceCaps(hdc, LOGPIXELSY), row.dpi);
    ReleaseDC(nullptr, hdc);

    EXPECT_EQ(IsPocketPC(), row.pocketPC);
    EXPECT_FALSE(g_deviceFlags.platformIsPocketPC) << "IsPocketPC leaves the flags alone";
    ProbeDevice();
    EXPECT_EQ(g_deviceFlags.platformIsPocketPC, row.pocketPC);
    EXPECT_EQ(g_deviceFlags.screenIsHighRes, row.highRes);
    EXPECT_EQ(g_deviceFlags.osMajorVersion, 5);

    g_deviceFlags = DeviceFlags{};
    LOGFONTW font;
    std::memset(&font, 0x77, sizeof font);
    EXPECT_EQ(DefaultFont(&font), 1);
    LOGFONTW expected = {};
    expected.lfHeight = row.height;
    expected.lfWeight = 600;
    expected.lfQuality = 6;
    EXPECT_TRUE(SameFont(font, expected)) << "lfHeight " << font.lfHeight << " lfWeight " << font.lfWeight;
    EXPECT_EQ(g_deviceFlags.platformIsPocketPC, row.pocketPC) << "DefaultFont probes the device";
  }
}

TEST_F(DeviceProbeTest, PocketPCFlagSticksWhileIsPocketPCAsksAfresh) {
  UseProfile("pocketpc");
  ProbeDevice();
  EXPECT_TRUE(g_deviceFlags.platformIsPocketPC);

  UseProfile("smartphone-hires");
  ProbeDevice();
  EXPECT_TRUE(g_deviceFlags.platformIsPocketPC) << "a later probe never clears it";
  EXPECT_TRUE(g_deviceFlags.screenIsHighRes) << "the screen is probed afresh";
  EXPECT_FALSE(IsPocketPC()) << "the fresh answer, whatever the flags say";

  UseProfile("smartphone");
  ProbeDevice();
  EXPECT_FALSE(g_deviceFlags.screenIsHighRes) << "the high-resolution flag follows the screen both ways";

  // Once stuck, the built-in font stays at the touch-screen size on a phone screen.
  LOGFONTW font = {};
  DefaultFont(&font);
  EXPECT_EQ(font.lfHeight, -10);
}

}  // namespace
