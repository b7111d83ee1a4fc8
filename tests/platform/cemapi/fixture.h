// A logged-on session on a fresh device, with helpers that walk the store the way the provider
// does.
#pragma once
#include <string>
#include <vector>

#include "cemapi.h"
#include "msgstore.h"
#include "qtest.h"

class MapiTest : public qtest::DeviceTest {
 public:
  void SetUp() override;
  void TearDown() override;
  // The store whose PR_DISPLAY_NAME_W is `name`, by reading the store table one row at a time.
  IMsgStore* FindStore(const char16_t* name);
  // The folder a store property names, opened for writing.
  IMAPIFolder* OpenFolder(IMsgStore* store, ULONG tag);
  std::vector<BYTE> EntryIdOf(IMAPIProp* object);
  IMAPISession* session = nullptr;
};

// Adds the one recipient the install notice has: To, SMTP, no address, "Tarsil Install".
HRESULT AddInstallRecipient(IMessage* message);
// Sets the install notice's five properties (subject, status, flags, the device's mark, delivery time).
HRESULT SetNoticeProps(IMessage* message, const FILETIME& delivered, LPSPropProblemArray* problems);

// The ids of the messages kept in the folder of `kind` in the store called `store`.
std::vector<int64_t> MessagesIn(const char16_t* store, int kind);
