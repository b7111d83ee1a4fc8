// qconv: opens a text file or ink note exactly as the editor does (the same loading code, encoding
// detection and converter, on a hidden edit control of the headless screen) and prints or converts it.
//
// Sections: usage · message boxes · the hidden editor · commands · main.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "appstate.h"
#include "mystring.h"
#include "qrt.h"
#include "textfile.h"

namespace {

// ---- usage ----

const char kUsage[] =
    "usage: qconv [--device DIR] FILE\n"
    "       qconv [--device DIR] --info FILE\n"
    "       qconv [--device DIR] --to ENCODING [--answer yes|no] IN OUT\n"
    "\n"
    "Opens FILE as the Quillet editor does and prints the text it would show, as UTF-8, with the line\n"
    "ends exactly as loaded.\n"
    "\n"
    "  --info FILE      print the encoding the editor records for FILE after loading it (also when the\n"
    "                   load failed because the encoding is not supported)\n"
    "  --to ENCODING IN OUT\n"
    "                   open IN as the editor's Open does, record ENCODING and save OUT as the editor's\n"
    "                   Save does. ENCODING is one of Ansi, Utf8, Utf16Be, Utf16Le, Utf32Be,\n"
    "                   Utf16BeZeroStart, PwiNoteWide, PwiNoteAnsi\n"
    "  --answer yes|no  how to answer the editor's question whether to save as UTF-8 when ANSI would\n"
    "                   lose characters (default: no); the question is printed on standard error with\n"
    "                   its answer\n"
    "  --device DIR     the device folder to run on (default: $QUILLET_DEVICE, else\n"
    "                   $XDG_DATA_HOME/quillet/device)\n"
    "  --help           show this text\n"
    "\n"
    "Paths are host paths. A message box the editor would show is printed on standard error as\n"
    "TITLE: TEXT and the exit code is then 1. Exit codes: 0 done, 1 the editor reported a failure,\n"
    "2 wrong usage or the runtime could not start.\n";

// Returns 2, the exit code for wrong usage, so a caller can report the problem and leave with a
// single return statement.
int Usage(const char* problem) {
  fprintf(stderr, "qconv: %s\n%s", problem, kUsage);
  return 2;
}

// ---- message boxes ----

bool g_errorShown = false;
// The reply AnswerBox gives to a yes/no question. It starts as IDNO and changes only through
// --answer, which main parses before a box can be raised.
int g_utf8Answer = IDNO;

// Carriage return and line feed pairs become plain line feeds on a terminal.
std::string Printable(const std::u16string& text) {
  std::string s = qrt::ToUtf8(text), out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Only a carriage return directly before a line feed is dropped, so "a\r\nb" becomes "a\nb"
    // while a lone carriage return stays. The bound on i + 1 keeps the look-ahead inside the
    // string when the text ends in a carriage return.
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    out += s[i];
  }
  return out;
}

// Stands in for the user at each message box that the loading and saving code raises. Only the
// button bits of the type are compared, because the same value also carries icon flags such as
// MB_ICONQUESTION.
int AnswerBox(const qrt::MessageBoxRecord& box) {
  UINT buttons = box.type & MB_TYPEMASK;
  if (buttons == MB_YESNO || buttons == MB_YESNOCANCEL) {
    fprintf(stderr, "%s: %s -> %s\n", Printable(box.title).c_str(), Printable(box.text).c_str(),
            g_utf8Answer == IDYES ? "yes" : "no");
    // A question is not a failure, so g_errorShown stays as it is. With IDYES, SaveTextFile
    // discards its attempt and starts over in UTF-8; with IDNO it goes on in ANSI.
    return g_utf8Answer;
  }
  fprintf(stderr, "%s: %s\n", Printable(box.title).c_str(), Printable(box.text).c_str());
  // A box without a yes/no choice counts as a reported failure. Convert and main read this flag to
  // turn an otherwise successful result into exit code 1.
  g_errorShown = true;
  return IDOK;
}

// ---- the hidden editor ----

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Creates the two windows that LoadTextFile and SaveTextFile reach through globals, so it must
// succeed before a command runs. g_hwndMain owns the message boxes and is the parent of
// g_hwndEditor, hence the order. Neither window has WS_VISIBLE.
bool MakeEditor() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = HostProc;
  wc.lpszClassName = TEXT("qconv");
  if (!RegisterClassW(&wc)) return false;
  g_hwndMain = CreateWindowExW(0, TEXT("qconv"), TEXT("qconv"), 0, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  if (!g_hwndMain) return false;
  g_hwndEditor = CreateWindowExW(0, TEXT("EDIT"), TEXT(""), WS_CHILD | WS_VSCROLL | ES_MULTILINE | ES_WANTRETURN,
                                 0, 0, 100, 100, g_hwndMain, nullptr, nullptr, nullptr);
  if (!g_hwndEditor) return false;
  // As the editor does: no limit beyond the control's own.
  SendMessageW(g_hwndEditor, EM_LIMITTEXT, 0xFFFFFFFF, 0);
  return true;
}

// A host path as the device sees it, made absolute first.
std::u16string DevicePath(const std::string& host) {
  std::string abs = host;
  // A relative name is joined to the current folder: in /tmp, "a.txt" becomes "/tmp/a.txt". An
  // empty name also takes this way, so abs[0] is not read from an empty string. If the folder
  // cannot be determined, the result is an empty path.
  if (abs.empty() || abs[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return {};
    abs = std::string(cwd) + "/" + host;
  }
  return qrt::HostToDevice(abs);
}

// The editor's Open: an empty control, the file's text inserted, the modified flag and undo cleared.
bool Open(const std::string& host) {
  std::u16string path = DevicePath(host);
  // LoadTextFile inserts after the current selection and does not clear the control, so text
  // already there would otherwise remain in front of the file's text.
  SendMessageW(g_hwndEditor, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(TEXT("")));
  g_document.path = path.c_str();
  // The failure has already gone through AnswerBox to standard error, so callers only need to
  // return an exit code.
  if (!LoadTextFile(path.c_str())) return false;
  SendMessageW(g_hwndEditor, EM_SETMODIFY, FALSE, 0);
  SendMessageW(g_hwndEditor, EM_EMPTYUNDOBUFFER, 0, 0);
  return true;
}

// ---- commands ----

int Show(const std::string& file) {
  if (!Open(file)) return 1;
  LRESULT len = SendMessageW(g_hwndEditor, WM_GETTEXTLENGTH, 0, 0);
  // The length counts 16-bit units without the terminator, while WM_GETTEXT writes one and expects
  // it to be counted in the buffer size. A text of 5 units gets a buffer of 6 and is then cut back
  // to the 5 copied.
  std::u16string text(static_cast<size_t>(len) + 1, u'\0');
  LRESULT got = SendMessageW(g_hwndEditor, WM_GETTEXT, static_cast<WPARAM>(len + 1),
                             reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(got));
  std::string out = qrt::ToUtf8(text);
  // fwrite may only fill the stream's buffer, so the flush is checked too; a full disk might not
  // show up before it.
  if (fwrite(out.data(), 1, out.size(), stdout) != out.size() || fflush(stdout) != 0) {
    fprintf(stderr, "qconv: cannot write the text to standard output\n");
    return 1;
  }
  return 0;
}

int Info(const std::string& file) {
  bool loaded = Open(file);
  // The encoding is recorded as soon as the file has been read, so an unsupported one is still known;
  // a file that could not be read at all has none to tell.
  if (loaded || g_document.encoding == Utf32Be || g_document.encoding == Utf16BeZeroStart)
    printf("%s\n", TextEncodingName(g_document.encoding));
  return loaded ? 0 : 1;
}

int Convert(const std::string& encodingName, const std::string& in, const std::string& out) {
  TextEncoding encoding;
  // The name is checked before anything is loaded, so a misspelled encoding ends as wrong usage
  // with code 2 and leaves OUT untouched.
  if (!ParseTextEncoding(encodingName.c_str(), &encoding))
    return Usage(("unknown encoding " + encodingName).c_str());
  if (!Open(in)) return 1;
  std::u16string target = DevicePath(out);
  // Encoding and path are set only after Open, which stores the input's path and detected encoding
  // in the same g_document. Set earlier, they would be overwritten, and the save would go to IN.
  g_document.encoding = encoding;
  g_document.path = target.c_str();
  int result = SaveTextFile();
  return (result == 0 && !g_errorShown) ? 0 : 1;
}

}  // namespace

// ---- main ----

int main(int argc, char** argv) {
  std::string error;
  // Runs before the option loop, which has no case for --device and would reject it as an unknown
  // option.
  if (!qrt::ParseDeviceArgs(argc, argv, &error)) return Usage(error.c_str());

  // An empty mode means printing the text. If both --info and --to are given, the later one
  // decides.
  std::string mode, encoding;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      fputs(kUsage, stdout);
      return 0;
    } else if (a == "--info") {
      mode = "info";
    } else if (a == "--to") {
      if (i + 1 >= argc) return Usage("--to needs an encoding");
      mode = "to";
      // Advancing i consumes the value, so it is not taken for a file name on the next round.
      encoding = argv[++i];
    } else if (a == "--answer") {
      if (i + 1 >= argc) return Usage("--answer needs yes or no");
      std::string v = argv[++i];
      if (v == "yes") g_utf8Answer = IDYES;
      else if (v == "no") g_utf8Answer = IDNO;
      else return Usage("--answer takes yes or no");
    } else if (a == "--") {
      // After "--" the remaining arguments are file names, even those that begin with a dash.
      for (++i; i < argc; ++i) files.push_back(argv[i]);
    } else if (a.size() > 1 && a[0] == '-') {
      return Usage(("unknown option " + a).c_str());
    } else {
      // A lone "-" also lands here and is treated as a file name, since the option test needs more
      // than one character.
      files.push_back(a);
    }
  }
  size_t want = mode == "to" ? 2 : 1;
  if (files.size() != want) return Usage(mode == "to" ? "--to needs IN and OUT" : "give one FILE");

  qrt::DeviceRoot();
  // Must be in place before the first load, since LoadTextFile reports its failures through
  // message boxes.
  qrt::SetMessageBoxHandler(AnswerBox);
  if (!MakeEditor()) {
    fprintf(stderr, "qconv: the headless screen could not create the editor control\n");
    return 2;
  }
  int rc;
  if (mode == "info") rc = Info(files[0]);
  else if (mode == "to") rc = Convert(encoding, files[0], files[1]);
  else rc = Show(files[0]);
  // Only a 0 is raised to 1 when an error box appeared; a 2 from Usage inside Convert passes
  // through unchanged.
  return (rc == 0 && g_errorShown) ? 1 : rc;
}
