// ModifyRecipients: adding appends rows, no flag replaces them all, and modify / remove act on the
// rows named by PR_ROWID; the recipient table shows the result.
#include "fixture.h"

namespace {

// Each step sends one change through Modify, reads the recipient table back with RecipientRows and
// folds it into a single string with Names, so ids, names and order are compared together. The
// steps share one message and build on each other, so changing one alters what the later ones must
// expect. Ids stay with their rows: once row 0 is removed the others are still 1 and 2.
struct Row {
  ULONG rowId;
  std::u16string name;
};

std::vector<Row> RecipientRows(IMessage* message) {
  IMAPITable* table = nullptr;
  EXPECT_EQ(S_OK, message->GetRecipientTable(0, &table));
  std::vector<Row> rows;
  if (!table) return rows;
  LPSRowSet set = nullptr;
  EXPECT_EQ(S_OK, table->QueryRows(100, 0, &set));
  for (ULONG i = 0; set && i < set->cRows; ++i) {
    const SRow& r = set->aRow[i];
    // Columns are read by position, 0 for the row id and 4 for the name, so the tags are checked
    // before the values are used.
    EXPECT_EQ(PR_ROWID, r.lpProps[0].ulPropTag);
    EXPECT_EQ(PR_DISPLAY_NAME_W, r.lpProps[4].ulPropTag);
    // Row copies the name, which would otherwise dangle after FreeProws.
    rows.push_back({r.lpProps[0].Value.ul, r.lpProps[4].Value.lpszW});
  }
  FreeProws(set);
  table->Release();
  return rows;
}

HRESULT Modify(IMessage* message, ULONG flags, std::vector<std::pair<LONG, const char16_t*>> entries) {
  std::vector<std::vector<SPropValue>> values;
  // A negative row leaves PR_ROWID out and a null name leaves the name out, so {-1, u"a"} yields
  // one property and {0, nullptr} just the id.
  for (auto& [row, name] : entries) {
    std::vector<SPropValue> v;
    SPropValue p = {};
    if (row >= 0) {
      p.ulPropTag = PR_ROWID;
      p.Value.l = row;
      v.push_back(p);
    }
    if (name) {
      p.ulPropTag = PR_DISPLAY_NAME_W;
      p.Value.lpszW = const_cast<LPWSTR>(name);
      v.push_back(p);
    }
    values.push_back(v);
  }
  std::vector<BYTE> buf(CbNewADRLIST(entries.size() ? entries.size() : 1));
  LPADRLIST list = reinterpret_cast<LPADRLIST>(buf.data());
  list->cEntries = static_cast<ULONG>(entries.size());
  ADRENTRY* slots = list->aEntries;
  // The slots point into the inner vectors, so they are filled only once values has stopped
  // growing, and values must outlive the call.
  for (size_t i = 0; i < values.size(); ++i) slots[i] = {0, static_cast<ULONG>(values[i].size()), values[i].data()};
  return message->ModifyRecipients(flags, list);
}

std::string Names(const std::vector<Row>& rows) {
  std::string out;
  for (const Row& r : rows) out += std::to_string(r.rowId) + "=" + qrt::ToUtf8(r.name) + " ";
  return out;
}

TEST_F(MapiTest, RecipientRowsAreAddedReplacedAndRemoved) {
  IMsgStore* store = FindStore(u"ActiveSync");
  ASSERT_NE(nullptr, store);
  IMAPIFolder* drafts = OpenFolder(store, PR_CE_IPM_DRAFTS_ENTRYID);
  ASSERT_NE(nullptr, drafts);
  IMessage* m = nullptr;
  ASSERT_EQ(S_OK, drafts->CreateMessage(nullptr, 0, &m));

  // The refused steps repeat the previous text, showing that a failed call changes no row.
  struct Step {
    const char* name;
    ULONG flags;
    std::vector<std::pair<LONG, const char16_t*>> entries;
    HRESULT expected;
    const char* after;
  } steps[] = {
      {"add two", MODRECIP_ADD, {{-1, u"a"}, {-1, u"b"}}, S_OK, "0=a 1=b "},
      {"add one more, its row id ignored", MODRECIP_ADD, {{7, u"c"}}, S_OK, "0=a 1=b 2=c "},
      {"modify row 1", MODRECIP_MODIFY, {{1, u"B"}}, S_OK, "0=a 1=B 2=c "},
      {"remove row 0", MODRECIP_REMOVE, {{0, nullptr}}, S_OK, "1=B 2=c "},
      {"modify without a row id", MODRECIP_MODIFY, {{-1, u"x"}}, MAPI_E_INVALID_PARAMETER, "1=B 2=c "},
      {"unknown flag", 0x100, {{-1, u"x"}}, MAPI_E_UNKNOWN_FLAGS, "1=B 2=c "},
      {"no flag replaces all", 0, {{-1, u"only"}}, S_OK, "0=only "},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(s.expected, Modify(m, s.flags, s.entries)) << s.name;
    EXPECT_EQ(s.after, Names(RecipientRows(m))) << s.name;
  }
  EXPECT_EQ(MAPI_E_INVALID_PARAMETER, m->ModifyRecipients(MODRECIP_ADD, nullptr));
  m->Release();
  drafts->Release();
  store->Release();
}

}  // namespace
