// The editor's surroundings for the load and save tests: a hidden main window with a multi-line EDIT
// child, the document record reset, and recording versions of the editor hooks.
#pragma once
#include <string>
#include <vector>

#include "appstate.h"
#include "qtest.h"

namespace texttest {

struct PushRecentCall {
  std::string name;
  std::string location;
  int keepSelection;
};
// What the editor hooks were asked to do since the last fixture set-up.
extern std::vector<PushRecentCall> pushRecentCalls;
extern int updateTitleCalls;

class EditorTest : public qtest::DeviceTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The editor control's text and modified flag.
  std::u16string EditorText() const;
  void SetEditorText(const std::u16string& text);
  bool Modified() const;
  void SetModified(bool modified);

  // Sets the document path (a device path given in UTF-8) and its encoding.
  void UseDocument(const std::string& devicePath, TextEncoding encoding);
  std::string Host(const std::string& devicePath) const { return device.Host(devicePath); }

  // The message boxes shown, as "title|text|type".
  std::vector<std::string> Boxes() const;

  HWND main_ = nullptr;
  HWND edit_ = nullptr;
};

std::string BoxLine(const char16_t* title, const char16_t* text, UINT type);

}  // namespace texttest
