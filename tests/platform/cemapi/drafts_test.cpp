// The body handed to the messaging program is kept as an unsent draft of the e-mail store, also in a
// headless run where the host's mail program is not started.
#include "fixture.h"
#include "mapitags.h"
#include "windows.h"

TEST_F(MapiTest, MessagingProgramKeepsTheBodyAsADraft) {
  qrt::SetHeadlessRun(true);
  const std::u16string body = u"first line\r\n'quoted' \u00E9";
  std::u16string args = u"-body \"" + body + u"\"";
  PROCESS_INFORMATION pi{};
  BOOL ok = CreateProcessW(TEXT("\\Windows\\tmail.exe"), reinterpret_cast<LPCWSTR>(args.c_str()), nullptr, nullptr,
                           FALSE, 0, nullptr, nullptr, nullptr, &pi);
  qrt::SetHeadlessRun(false);
  ASSERT_TRUE(ok);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  std::vector<int64_t> drafts = MessagesIn(u"ActiveSync", cemapi::kDrafts);
  ASSERT_EQ(drafts.size(), 1u);
  EXPECT_TRUE(MessagesIn(u"SMS", cemapi::kDrafts).empty());
  cemapi::MessageRecord m;
  ASSERT_EQ(cemapi::LoadMessage(drafts[0], &m), S_OK);
  const cemapi::Prop* text = cemapi::FindProp(m.props, PR_BODY_W);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(cemapi::PropText(*text), body);
  const cemapi::Prop* flags = cemapi::FindProp(m.props, PR_MESSAGE_FLAGS);
  ASSERT_NE(flags, nullptr);
  EXPECT_EQ(flags->i, MSGFLAG_UNSENT);
}
