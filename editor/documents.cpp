// The document commands.
//
//   Location   the notes folder and the default folder, chosen at start-up
//   Documents  NewDocument, OpenDocumentByPath, the prompts
//   Commands   Open, Save, Save As, Insert File
#include "documents.h"

#include <cstring>

#include "aygshell.h"
#include "appstate.h"
#include "choosers.h"
#include "editor_hooks.h"
#include "mainwnd.h"
#include "recent.h"
#include "resource.h"
#include "settings.h"
#include "textfile.h"

namespace {

// The part of a path up to and including its last backslash ("" when it has none).
CMyString FolderOf(const CMyString& path) {
  // For "\Notes\a.txt" the last backslash is at offset 6, so 7 characters are copied and the
  // result is "\Notes\". A path already ending in a backslash comes back whole.
  CMyString folder;
  if (!path.text) return folder;
  const char* last = std::strrchr(path.text, '\\');
  if (last) folder.Append(path.text, static_cast<int>(last - path.text) + 1);
  return folder;
}

// The file name: the part after the last backslash, or the whole path.
CMyString NameOf(const CMyString& path) { return path.AfterLast('\\'); }

// Zero-terminated pairs, ended by an extra zero.
const WCHAR kOpenFilter[] = TEXT("All\0*.*\0Text\0*.TXT\0");
// The order of these pairs is a contract: SaveAsTypeOf and kOfType in SaveAsCommand count them
// from 1. Three types share *.txt, so only the index tells them apart.
const WCHAR kSaveFilter[] = TEXT("Outlook Note\0*.pwi\0Ansi Text\0*.txt\0UTF-8 Text\0*.txt\0Unicode Text\0*.txt\0");

}  // namespace

// ---- Location ----

void SetUpDocumentLocation() {
  WCHAR folder[MAX_PATH] = {};
  SHGetSpecialFolderPath(nullptr, folder, CSIDL_PERSONAL, FALSE);
  LastLocation = folder;
  LastLocation.Append("\\Notes\\", -1);
  // LastLocation serves here as scratch space for the path to create; the next lines reset it to
  // the personal folder itself. The result is ignored, since the call also fails when the folder
  // already exists.
  if (const WCHAR* notes = LastLocation.GetWide()) CreateDirectoryW(notes, nullptr);
  LastLocation = folder;
  LastLocation.Append("\\", -1);
  if (!g_settings.storageCardIsDefault) return;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(TEXT("\\Storage Card*"), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const DWORD card = FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_DIRECTORY;
    // Both bits must be set, so an ordinary directory whose name merely begins with "Storage Card"
    // is passed over. The first match wins; with none, the personal folder stays the default.
    if ((found.dwFileAttributes & card) == card) {
      // The card's folder from the root: the name alone would depend on a current folder.
      LastLocation = "\\";
      LastLocation.AppendWide(found.cFileName);
      LastLocation.Append("\\", -1);
      break;
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

// ---- Documents ----

int NewDocument() {
  // Set although no file exists yet, so that SaveCommand writes straight to the generated name
  // instead of turning to Save As.
  g_document.hasPath = TRUE;
  CMyString folder = FolderOf(LastLocation);
  do {
    g_document.path = folder;
    g_document.path.Append("Untitled", -1);
    g_document.path.AppendNumber(g_document.untitledCounter);
    g_document.path.Append(".pwi", -1);
    // Advances on every try, so a number is not offered twice. With the counter at 1 and
    // Untitled1.pwi on disk, the loop settles on Untitled2.pwi and leaves the counter at 3.
    ++g_document.untitledCounter;
    g_document.encoding = PwiNoteAnsi;
  } while (GetFileAttributesW(g_document.path.GetWide()) != 0xFFFFFFFF);
  SendMessageW(g_hwndEditor, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(TEXT("")));
  ShowWindow(g_hwndEditor, SW_SHOW);
  SendMessageW(g_hwndEditor, EM_SETMODIFY, FALSE, 0);
  UpdateTitle();
  return 0;
}

// The caller sets g_document.path first. The editor is emptied before loading, so a failed load
// returns -1 with the previous text already gone; callers must settle unsaved changes beforehand.
int OpenDocumentByPath() {
  SendMessageW(g_hwndEditor, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(TEXT("")));
  const WCHAR* path = g_document.path.GetWide();
  DWORD ok = path ? LoadTextFile(path) : 0;
  if (!ok) {
    UpdateTitle();
    return -1;
  }
  SendMessageW(g_hwndEditor, EM_SETSEL, 0, 0);
  SendMessageW(g_hwndEditor, EM_SCROLLCARET, 0, 0);
  // Must follow the load: otherwise the freshly loaded text could count as an edit and
  // ConfirmDiscard would ask about it. Emptying the undo buffer likewise keeps Undo from reverting
  // the load.
  SendMessageW(g_hwndEditor, EM_SETMODIFY, FALSE, 0);
  SendMessageW(g_hwndEditor, EM_EMPTYUNDOBUFFER, 0, 0);
  ShowWindow(g_hwndEditor, SW_SHOW);
  g_document.hasPath = TRUE;
  UpdateTitle();
  CMyString location(g_document.path);
  // Reached only after a successful load, so a file that could not be opened is not added here.
  PushRecent(NameOf(location), location, 1);
  return 0;
}

int ChooseFileToOpen(LPWSTR buffer, int size, HWND owner, HINSTANCE instance) {
  buffer[0] = 0;
  CMyString initial = FolderOf(LastLocation);
  if (initial.length > 0) initial.text[--initial.length] = 0;  // without its last backslash
  OPENFILENAMEW request;
  std::memset(&request, 0, sizeof request);
  request.lStructSize = sizeof request;
  request.hwndOwner = owner;
  request.hInstance = instance;
  request.lpstrFilter = kOpenFilter;
  request.nFilterIndex = 1;
  request.lpstrFile = buffer;
  request.nMaxFile = static_cast<DWORD>(size);
  // Points into `initial`, which therefore has to outlive the dialog call below.
  request.lpstrInitialDir = initial.GetWide();
  request.lpstrTitle = TEXT("Select a File");
  request.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
  return RunOpenFileDialog(&request) == 1 ? 1 : 0;
}

BOOL ConfirmDiscard() {
  if (!SendMessageW(g_hwndEditor, EM_GETMODIFY, 0, 0)) return TRUE;
  int answer = MessageBoxW(nullptr,
                           TEXT("You have made changes to the file. Do you want to discard them?\r\n\r\n"
                                "Press YES to discard,\r\nPress NO to continue editing."),
                           TEXT("Discard Changes?"), MB_YESNO | MB_ICONEXCLAMATION);
  return answer != IDNO;
}

// Only asks: Yes returns TRUE without anything being saved here, so the saving is left to the
// caller.
BOOL ConfirmSaveBeforeOpen() {
  if (!SendMessageW(g_hwndEditor, EM_GETMODIFY, 0, 0)) return TRUE;
  int answer = MessageBoxW(nullptr,
                           TEXT("You have made changes to the file. Do you want to save them?\r\n\r\n"
                                "Press YES to save,\r\nPress NO to cancel open."),
                           TEXT("Quillet Mobile"), MB_YESNO | MB_ICONEXCLAMATION);
  return answer != IDNO;
}

// ---- Commands ----

void OpenCommand() {
  if (!ConfirmDiscard()) return;
  // The outgoing document's selection is recorded before the picker, so a cancelled Open and a
  // successful one both keep where the user was in it.
  if (g_document.hasPath) RememberSelection();
  WCHAR buffer[MAX_PATH];
  if (ChooseFileToOpen(buffer, MAX_PATH, g_hwndMain, g_hInstance) != 1) return;
  ShowWindow(g_hwndMain, SW_SHOW);
  ShowWindow(g_hwndEditor, SW_SHOW);
  UpdateWindow(g_hwndMain);
  // Assigned only once a file is chosen, so cancelling leaves the current document's path and text
  // as they were.
  g_document.path = buffer;
  OpenDocumentByPath();
}

void SaveCommand() {
  if (g_document.hasPath) {
    SaveTextFile();
  } else {
    // Posted, not sent, so Save As starts from the message queue after this command has returned.
    PostMessageW(g_hwndMain, WM_COMMAND, IDM_SAVE_AS, 0);
  }
}

// Gives the 1-based position in kSaveFilter; Utf8, for instance, is 3. Both note encodings share
// entry 1, and 0 preselects none of the listed types.
DWORD SaveAsTypeOf(DWORD encoding) {
  switch (encoding) {
    case Ansi: return 2;
    case Utf8: return 3;
    case Utf16Le: return 4;
    case PwiNoteWide:
    case PwiNoteAnsi: return 1;
    default: return 0;
  }
}

void SaveAsCommand() {
  WCHAR buffer[MAX_PATH] = {};
  // Copying at most MAX_PATH - 1 units into the zeroed buffer keeps the last unit zero, so even an
  // overlong path stays terminated.
  if (const WCHAR* path = g_document.path.GetWide()) wcsncpy(buffer, path, MAX_PATH - 1);
  OPENFILENAMEW request;
  std::memset(&request, 0, sizeof request);
  request.lStructSize = sizeof request;
  request.hwndOwner = g_hwndMain;
  request.hInstance = g_hInstance;
  request.lpstrFilter = kSaveFilter;
  request.nFilterIndex = SaveAsTypeOf(g_document.encoding);
  request.lpstrFile = buffer;
  request.nMaxFile = MAX_PATH;
  request.lpstrTitle = TEXT("Save File As");
  request.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT;
  request.lpstrDefExt = TEXT("pwi");
  if (RunSaveFileDialog(&request) != 1) return;
  static const TextEncoding kOfType[] = {PwiNoteAnsi, Ansi, Utf8, Utf16Le};
  // The inverse of SaveAsTypeOf: type 3 picks kOfType[2], Utf8. An index outside 1 to 4 keeps the
  // present encoding. Encoding and path are both set before SaveTextFile, which takes no
  // arguments.
  if (request.nFilterIndex >= 1 && request.nFilterIndex <= 4) g_document.encoding = kOfType[request.nFilterIndex - 1];
  g_document.path = buffer;
  SaveTextFile();
}

void InsertFileCommand() {
  WCHAR buffer[MAX_PATH];
  // Unlike OpenDocumentByPath, this neither empties the editor first nor changes g_document.path
  // or the recent list. The buffer needs no initial value because ChooseFileToOpen terminates it
  // at once.
  if (ChooseFileToOpen(buffer, MAX_PATH, g_hwndMain, g_hInstance) == 1) LoadTextFile(buffer);
}
