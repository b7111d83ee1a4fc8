// The messaging program's drafts: the body of a message that a program hands to the messaging program
// (CreateProcessW of tmail.exe) is kept in the Drafts folder of the e-mail store, unsent, as the
// device's messaging program keeps a message it has opened and not yet sent.
#include <cstring>

#include "msgstore.h"
#include "qrt.h"

namespace cemapi {
namespace {

// The e-mail store, the one that is not the text-message store.
constexpr char16_t kMailStore[] = u"ActiveSync";

bool KeepDraft(const std::u16string& body) {
  std::vector<StoreRecord> stores;
  if (!EnsureStores() || !ListStores(&stores)) return false;
  int64_t store = 0;
  for (const StoreRecord& s : stores)
    if (s.name == kMailStore) store = s.id;
  int64_t folder = store ? FolderOfKind(store, kDrafts) : 0;
  int64_t id = 0;
  if (!folder || CreateMessage(folder, &id) != S_OK) return false;
  Prop text{PR_BODY_W, 0, 0, std::vector<BYTE>(body.size() * 2)};
  if (!body.empty()) memcpy(text.bytes.data(), body.data(), text.bytes.size());
  Prop flags{PR_MESSAGE_FLAGS, MSGFLAG_UNSENT, 0, {}};
  if (SetMessageProps(id, {text, flags}) == S_OK) return true;
  DeleteMessage(id, folder);  // no half-made draft is left behind
  return false;
}

[[maybe_unused]] const bool g_installed = (qrt::SetMailDraftKeeper(KeepDraft), true);

}  // namespace
}  // namespace cemapi
