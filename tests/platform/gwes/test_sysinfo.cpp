// System metrics, the platform type and work area, and the operating-system version, per profile.
#include <cstring>
#include <vector>

#include "qtest.h"

namespace {

// Asks for system metrics, system parameters and the version record, and checks both the answers
// and how bad sizes, null pointers and unknown codes are refused. The fixture adds nothing to
// qtest::DeviceTest. The first two tests walk kProfiles and switch the device with qrt::UseDevice
// before each row's queries; the other two stay on the profile the fixture starts with. Output
// memory is filled with a pattern beforehand, so that missing and unwanted writes both show.
class SysInfo : public qtest::DeviceTest {};

struct ProfileRow {
  const char* profile;
  int width, height;
  const char16_t* platformType;
  int icon;  // SM_CXICON: 32 at 96 dpi, scaled with the screen
};
// The last two rows have the same screen size but differ in icon size and platform type, so
// neither can be derived from width and height alone.
const ProfileRow kProfiles[] = {
    {"smartphone", 176, 220, u"SmartPhone", 32},
    {"smartphone-hires", 240, 320, u"SmartPhone", 44},
    {"pocketpc", 240, 320, u"PocketPC", 32},
};

TEST_F(SysInfo, MetricsPerProfile) {
  for (const ProfileRow& r : kProfiles) {
    SCOPED_TRACE(r.profile);
    // Has to succeed before anything is queried, or the row would be checked against another
    // profile's answers.
    ASSERT_TRUE(qrt::UseDevice(device.root(), r.profile));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), r.width);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), r.height);
    EXPECT_EQ(GetSystemMetrics(SM_CXICON), r.icon);
    EXPECT_EQ(GetSystemMetrics(SM_CXBORDER), 1);
    EXPECT_EQ(GetSystemMetrics(SM_CYBORDER), 1);
    EXPECT_GT(GetSystemMetrics(SM_CXVSCROLL), 0);
    EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), GetSystemMetrics(SM_CYHSCROLL));
    // The work area is the screen between the title bar and the soft-key bar.
    RECT work;
    // With this pattern a field the call forgets to write cannot pass for a correct 0, as left
    // might.
    std::memset(&work, 0xA5, sizeof work);
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work.left, 0);
    EXPECT_EQ(work.right, r.width);
    EXPECT_EQ(work.top, GetSystemMetrics(SM_CYCAPTION));
    EXPECT_EQ(work.bottom, r.height - GetSystemMetrics(SM_CYMENU));
    EXPECT_EQ(GetSystemMetrics(SM_CYFULLSCREEN), work.bottom - work.top);
    // An unknown index, negative ones included, gives 0.
    for (int unknown : {-1, 18, 1000, 0x1000}) EXPECT_EQ(GetSystemMetrics(unknown), 0) << unknown;
  }
}

TEST_F(SysInfo, PlatformTypePerProfile) {
  for (const ProfileRow& r : kProfiles) {
    SCOPED_TRACE(r.profile);
    ASSERT_TRUE(qrt::UseDevice(device.root(), r.profile));
    // Counted in bytes with the null: "SmartPhone" needs (10 + 1) * 2 = 22, "PocketPC" (8 + 1) * 2
    // = 18.
    size_t needed = (std::char_traits<char16_t>::length(r.platformType) + 1) * sizeof(WCHAR);
    struct Row {
      const char* name;
      UINT size;
      BOOL result;
      DWORD error;
    };
    const Row rows[] = {
        {"the editor's 64 bytes", 64, TRUE, 0},
        {"exactly the text and its null", static_cast<UINT>(needed), TRUE, 0},
        {"one byte short: no room for the null", static_cast<UINT>(needed - 1), FALSE, ERROR_INSUFFICIENT_BUFFER},
        {"one unit short", static_cast<UINT>(needed - 2), FALSE, ERROR_INSUFFICIENT_BUFFER},
        {"size 0", 0, FALSE, ERROR_INSUFFICIENT_BUFFER},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      // 64 units are 128 bytes, twice the largest size passed, so a write past the stated size
      // lands in memory the test can inspect.
      std::vector<WCHAR> buffer(64, u'#');
      SetLastError(0);
      EXPECT_EQ(SystemParametersInfoW(SPI_GETPLATFORMTYPE, row.size, buffer.data(), 0), row.result);
      if (row.result) {
        EXPECT_EQ(std::u16string(buffer.data()), r.platformType);
        // Half the byte count is the index of the first unit after the null, 22 / 2 = 11 for
        // "SmartPhone".
        EXPECT_EQ(buffer[needed / 2], u'#');  // nothing written past the null
      } else {
        EXPECT_EQ(GetLastError(), row.error);
        EXPECT_EQ(buffer, std::vector<WCHAR>(64, u'#'));  // a short buffer is left untouched
      }
    }
  }
}

TEST_F(SysInfo, SystemParametersRefusals) {
  SetLastError(0);
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETPLATFORMTYPE, 64, nullptr, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETWORKAREA, 0, nullptr, 0));
  WCHAR buffer[8] = {u'#'};
  // Reset because the calls above may have left the same error code behind.
  SetLastError(0);
  EXPECT_FALSE(SystemParametersInfoW(0xFFFF, sizeof buffer, buffer, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(buffer[0], u'#');
}

TEST_F(SysInfo, VersionRecordSizes) {
  // Five 4-byte numbers and 128 two-byte characters: 20 + 256 = 276.
  EXPECT_EQ(sizeof(OSVERSIONINFOW), 276u);
  struct Row {
    const char* name;
    // Goes into dwOSVersionInfoSize. Only the exact size is accepted: 275 and 280 fail just as 0
    // and 20 do.
    DWORD size;
    BOOL result;
    DWORD error;
  };
  const Row rows[] = {
      {"the record's own size", sizeof(OSVERSIONINFOW), TRUE, 0},
      {"zero", 0, FALSE, ERROR_INSUFFICIENT_BUFFER},
      {"short by one", sizeof(OSVERSIONINFOW) - 1, FALSE, ERROR_INSUFFICIENT_BUFFER},
      {"the numbers only", 20, FALSE, ERROR_INSUFFICIENT_BUFFER},
      {"larger", sizeof(OSVERSIONINFOW) + 4, FALSE, ERROR_INSUFFICIENT_BUFFER},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    OSVERSIONINFOW info;
    std::memset(&info, 0xA5, sizeof info);
    // Set after the fill, which would otherwise overwrite it.
    info.dwOSVersionInfoSize = r.size;
    SetLastError(0);
    EXPECT_EQ(GetVersionExW(&info), r.result);
    // The caller's size stays as it was, on success and on failure.
    EXPECT_EQ(info.dwOSVersionInfoSize, r.size);
    if (r.result) {
      EXPECT_EQ(info.dwMajorVersion, 5u);
      EXPECT_EQ(info.dwMinorVersion, 1u);
      EXPECT_GT(info.dwBuildNumber, 0u);
      EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_CE));
      EXPECT_EQ(info.szCSDVersion[0], 0);
    } else {
      EXPECT_EQ(GetLastError(), r.error);
      // Four untouched 0xA5 bytes read as one DWORD.
      EXPECT_EQ(info.dwMajorVersion, 0xA5A5A5A5u);  // nothing written
    }
  }
  SetLastError(0);
  EXPECT_FALSE(GetVersionExW(nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
