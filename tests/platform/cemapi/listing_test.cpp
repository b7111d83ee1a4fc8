// The device tool's message listing on messages written through the store's objects.
#include "fixture.h"
#include "pimlist.h"

namespace {

// Writes one complete message through the MAPI objects, then compares the whole listing as text,
// so the order of stores, folders and fields matters as well as their values.
TEST_F(MapiTest, ListingShowsStoresFoldersAndMessages) {
  IMsgStore* store = FindStore(u"ActiveSync");
  ASSERT_NE(nullptr, store);
  IMAPIFolder* inbox = OpenFolder(store, PR_CE_IPM_INBOX_ENTRYID);
  ASSERT_NE(nullptr, inbox);
  IMessage* message = nullptr;
  ASSERT_EQ(S_OK, inbox->CreateMessage(nullptr, 0, &message));
  ASSERT_EQ(S_OK, AddInstallRecipient(message));
  // The third value is the day of the week, 5 for Friday, and the fourth is the day, so this is 18
  // December 2026. The conversion ignores the weekday.
  SYSTEMTIME st = {2026, 12, 5, 18, 10, 20, 30, 0};
  FILETIME delivered;
  ASSERT_TRUE(SystemTimeToFileTime(&st, &delivered));
  ASSERT_EQ(S_OK, SetNoticeProps(message, delivered, nullptr));
  IUnknown* unk = nullptr;
  ASSERT_EQ(S_OK, message->OpenProperty(PR_BODY_W, nullptr, 1, 1, &unk));
  const char16_t body[] = u"Line one.\r\nLine two.";
  // The size includes the terminating zero: 21 characters of two bytes, 42 bytes. The listing
  // shows the text without it.
  ASSERT_EQ(S_OK, reinterpret_cast<IStream*>(unk)->Write(body, sizeof(body), nullptr));
  unk->Release();
  ASSERT_EQ(S_OK, message->SubmitMessage(1));
  message->Release();
  inbox->Release();
  store->Release();

  std::string text;
  // Every MAPI object of the test is released by now, so the listing has to come from what was
  // stored. The submitted message is still expected in the Inbox.
  ASSERT_TRUE(qdev::FormatMessages(&text));
  EXPECT_EQ(
      "store \"SMS\"\n"
      "  folder \"Inbox\"\n"
      "  folder \"Outbox\"\n"
      "  folder \"Sent Items\"\n"
      "  folder \"Deleted Items\"\n"
      "  folder \"Drafts\"\n"
      "store \"ActiveSync\"\n"
      "  folder \"Inbox\"\n"
      "    message 1\n"
      "      subject: \"Pellora Installation Failed\"\n"
      "      recipient: type 1, address type \"SMTP\", address \"\", name \"Tarsil Install\"\n"
      "      status: 0x00021000\n"
      "      flags: 0x00000028\n"
      "      submitted: 1\n"
      "      delivered: 2026-12-18 10:20:30 UTC\n"
      "      body: \"Line one.\\r\\nLine two.\"\n"
      "      property 0x81180003: 1\n"
      "  folder \"Outbox\"\n"
      "  folder \"Sent Items\"\n"
      "  folder \"Deleted Items\"\n"
      "  folder \"Drafts\"\n",
      text);
}

}  // namespace
