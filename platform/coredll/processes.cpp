// Programs the device starts: CreateProcessW and GetExitCodeProcess.
//
// Sections: the command line (the platform's quoting into an argument vector) | the programs the
// device knows and what each becomes on the host | the process object | the calls.
//
// The device's own programs are mapped onto the host: the browser and the help viewer open the page
// with the host's opener, the messaging program opens a new message in the host's mail program and
// keeps the body as a draft in the device's message store, and the editor is started on this same
// device. Host programs always get an argument vector, never a shell. Every start is a line of the
// transcript and of the debug log; in a headless run the host's openers are only recorded. A program
// that cannot start fails as the device's CreateProcessW does: FALSE with ERROR_FILE_NOT_FOUND, and
// no message.
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

#include "internal.h"
#include "waitable.h"
#include "windows.h"

extern char** environ;

namespace coredll {
namespace {

// ---- The command line ----

// The platform's rules: arguments split at spaces and tabs outside double quotes; 2n backslashes
// before a quote give n backslashes and the quote opens or closes; 2n+1 give n and a literal quote;
// backslashes elsewhere are literal (device paths keep theirs); "" inside quotes is one literal quote.
std::vector<std::u16string> SplitCommandLine(const std::u16string& line) {
  std::vector<std::u16string> args;
  size_t i = 0, n = line.size();
  for (;;) {
    while (i < n && (line[i] == u' ' || line[i] == u'\t')) ++i;
    if (i >= n) break;
    std::u16string arg;
    bool quoted = false;
    while (i < n && (quoted || (line[i] != u' ' && line[i] != u'\t'))) {
      if (line[i] == u'\\') {
        size_t run = 0;
        while (i < n && line[i] == u'\\') ++run, ++i;
        if (i < n && line[i] == u'"') {
          arg.append(run / 2, u'\\');
          if (run % 2) {
            arg += u'"';
            ++i;
          }
        } else {
          arg.append(run, u'\\');
        }
      } else if (line[i] == u'"') {
        if (quoted && i + 1 < n && line[i + 1] == u'"') {
          arg += u'"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg += line[i++];
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

std::u16string Lower(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return s;
}

void Log(const std::string& line) {
  std::u16string text = qrt::FromUtf8(line + "\r\n");
  OutputDebugStringW(reinterpret_cast<LPCWSTR>(text.c_str()));
}

// ---- The programs ----

enum class Program { Unknown, Browser, HelpViewer, Messaging, Editor };

Program Identify(const std::u16string& image) {
  std::u16string p = Lower(image);
  if (p == u"\\windows\\iexplore.exe" || p == u"iexplore.exe") return Program::Browser;
  if (p == u"\\windows\\peghelp.exe" || p == u"peghelp.exe") return Program::HelpViewer;
  if (p == u"\\windows\\tmail.exe" || p == u"tmail.exe") return Program::Messaging;
  if (p == u"\\program files\\quillet\\quillet.exe") return Program::Editor;
  return Program::Unknown;
}

std::string PercentEncode(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (isalnum(c) || strchr("/-._~!$&'()*+,;=:@", c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// What the browser or help viewer is asked to show, as a URL for the host's opener. A device path
// (with its "#anchor") becomes a file URL of its host path; "file:NAME" names a page of \Windows when
// it has no folder; a URL with a scheme is passed on. False for anything else.
bool PageUrl(const std::u16string& param, std::string& url) {
  std::u16string page = param;
  if (page.rfind(u"file:", 0) == 0) {
    page = page.substr(5);
    if (page.empty() || page[0] != u'\\') page = u"\\Windows\\" + page;
  }
  if (!page.empty() && page[0] == u'\\') {
    size_t hash = page.find(u'#');
    std::u16string path = page.substr(0, hash), anchor = hash == std::u16string::npos ? u"" : page.substr(hash);
    std::string host;
    if (!qrt::DeviceToHost(reinterpret_cast<LPCWSTR>(path.c_str()), host)) return false;
    url = "file://" + PercentEncode(host) + qrt::ToUtf8(anchor);
    return true;
  }
  size_t colon = page.find(u':');
  if (colon == std::u16string::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    char16_t c = page[i];
    bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
              (i > 0 && ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.'));
    if (!ok) return false;
  }
  url = qrt::ToUtf8(page);
  return true;
}

// The body the messaging program is given: the text between `-body "` and the last double quote
// (the caller does not escape anything inside), else the argument after -body as the platform splits it.
bool MailBody(const std::u16string& args, std::u16string& body) {
  const std::u16string lead = u"-body \"";
  size_t end = args.rfind(u'"');
  if (args.rfind(lead, 0) == 0 && end >= lead.size()) {
    body = args.substr(lead.size(), end - lead.size());
    return true;
  }
  std::vector<std::u16string> argv = SplitCommandLine(args);
  for (size_t i = 0; i + 1 < argv.size(); ++i)
    if (Lower(argv[i]) == u"-body") {
      body = argv[i + 1];
      return true;
    }
  body.clear();
  return true;  // a new message without a body
}

// The folder of this library: the runtime's other libraries lie beside it.
std::string LibraryDir() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&SplitCommandLine), &info) && info.dli_fname) {
    std::string lib = info.dli_fname;
    size_t slash = lib.rfind('/');
    return slash == std::string::npos ? "." : lib.substr(0, slash);
  }
  return ".";
}

// Where the runtime's programs lie: QUILLET_BIN_DIR, else the bin folder beside this library's.
std::string ProgramDir() {
  if (const char* dir = getenv("QUILLET_BIN_DIR"); dir && *dir) return dir;
  return LibraryDir() + "/../bin";
}

// The editor's arguments: this device and profile, the headless flag of this run, and each argument,
// a device path becoming its host path as the editor's command line expects.
std::vector<std::string> EditorArgs(const std::string& binary, const std::u16string& args) {
  std::vector<std::string> argv{binary, "--device", qrt::DeviceRoot()};
  if (!qrt::DeviceProfile().empty()) {
    argv.push_back("--profile");
    argv.push_back(qrt::DeviceProfile());
  }
  if (qrt::HeadlessRun()) argv.push_back("--headless");
  for (const std::u16string& a : SplitCommandLine(args)) {
    std::string host;
    if (!a.empty() && a[0] == u'\\' && qrt::DeviceToHost(reinterpret_cast<LPCWSTR>(a.c_str()), host))
      argv.push_back(host);
    else
      argv.push_back(qrt::ToUtf8(a));
  }
  return argv;
}

// ---- The process object ----

class Process : public Waitable {
 public:
  Process() : Waitable(HandleKind::Process) {}
  bool Ready(DWORD) override { return ended_; }
  bool Take(DWORD) override { return false; }
  // With WaitLock held.
  void Finish(DWORD code) {
    ended_ = true;
    code_ = code;
    WakeWaiters();
  }
  DWORD Code() const { return ended_ ? code_ : STILL_ACTIVE; }

 private:
  bool ended_ = false;
  DWORD code_ = 0;
};

// Starts the host program; false with errno when it cannot be started. A thread reaps it and
// signals the process object.
bool Spawn(const std::vector<std::string>& argv, bool searchPath, const std::shared_ptr<Process>& process,
           pid_t* pid) {
  std::vector<char*> cargv;
  for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  int rc = searchPath ? posix_spawnp(pid, cargv[0], &actions, nullptr, cargv.data(), environ)
                      : posix_spawn(pid, cargv[0], &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    errno = rc;
    return false;
  }
  std::thread([child = *pid, process] {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    DWORD code = WIFEXITED(status) ? static_cast<DWORD>(WEXITSTATUS(status)) : 0xFFFFFFFFu;
    WaitHold hold(WaitLock());
    process->Finish(code);
  }).detach();
  return true;
}

std::string Joined(const std::vector<std::string>& argv) {
  std::string out;
  for (const std::string& a : argv) {
    if (!out.empty()) out += ' ';
    out += qrt::TranscriptQuote(qrt::FromUtf8(a));
  }
  return out;
}

// The message store keeps drafts through cemapi, loaded on first need when the program has not.
qrt::MailDraftKeeper* g_keeper = new qrt::MailDraftKeeper;
std::mutex g_keeperLock;

void KeepDraft(const std::u16string& body) {
  qrt::MailDraftKeeper keep;
  {
    std::lock_guard<std::mutex> hold(g_keeperLock);
    keep = *g_keeper;
  }
  if (!keep) {
    // By its path beside this library: a bare name is looked up along the caller's run path, and the
    // caller is not always this library (a sanitizer's dlopen stands in between).
    std::string beside = LibraryDir() + "/libcemapi.so";
    if (!dlopen(beside.c_str(), RTLD_NOW | RTLD_GLOBAL) && !dlopen("libcemapi.so", RTLD_NOW | RTLD_GLOBAL))
      Log(std::string("start: no message store: ") + dlerror());
    std::lock_guard<std::mutex> hold(g_keeperLock);
    keep = *g_keeper;
  }
  if (!keep || !keep(body)) Log("start: the message could not be kept in Drafts");
}

}  // namespace
}  // namespace coredll

void qrt::SetMailDraftKeeper(MailDraftKeeper keeper) {
  std::lock_guard<std::mutex> hold(coredll::g_keeperLock);
  *coredll::g_keeper = std::move(keeper);
}

using namespace coredll;

extern "C" BOOL CreateProcessW(LPCWSTR pszImageName, LPCWSTR pszCmdLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                               BOOL, DWORD, LPVOID, LPWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION pProcInfo) {
  std::u16string image = pszImageName ? reinterpret_cast<const char16_t*>(pszImageName) : u"";
  std::u16string args = pszCmdLine ? reinterpret_cast<const char16_t*>(pszCmdLine) : u"";
  if (image.empty()) {
    // The program is the command line's first argument; the rest is its argument text.
    std::vector<std::u16string> argv = SplitCommandLine(args);
    if (argv.empty()) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return FALSE;
    }
    image = argv[0];
    size_t at = args.find_first_not_of(u" \t");
    at = args[at] == u'"' ? args.find(u'"', at + 1) : args.find_first_of(u" \t", at);
    at = at == std::u16string::npos ? args.size() : args.find_first_not_of(u" \t", at + 1);
    args = at == std::u16string::npos ? u"" : args.substr(at);
  }
  std::string line = "start program=" + qrt::TranscriptQuote(image) + " args=" + qrt::TranscriptQuote(args);
  qrt::Transcript(line);
  Log(line);

  Program program = Identify(image);
  std::vector<std::string> argv;
  bool hostOpener = true;
  std::u16string body;
  switch (program) {
    case Program::Browser:
    case Program::HelpViewer: {
      std::string url;
      if (!args.empty() && !PageUrl(args, url)) {
        Log("start: no page to open in " + qrt::TranscriptQuote(args));
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
      }
      argv = {"xdg-open"};
      if (!url.empty()) argv.push_back(url);
      break;
    }
    case Program::Messaging:
      MailBody(args, body);
      argv = {"xdg-email", "--utf8", "--body", qrt::ToUtf8(body)};
      break;
    case Program::Editor: {
      std::string binary = ProgramDir() + "/quillet";
      if (access(binary.c_str(), X_OK) != 0) {
        Log("start: no editor at " + binary);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
      }
      argv = EditorArgs(binary, args);
      hostOpener = false;
      break;
    }
    case Program::Unknown:
      Log("start: no such program on this device");
      SetLastError(ERROR_FILE_NOT_FOUND);
      return FALSE;
  }
  if (program == Program::Messaging) KeepDraft(body);

  auto process = std::make_shared<Process>();
  pid_t pid = 0;
  if (hostOpener && argv.size() == 1) {
    // Nothing to open: the program starts and ends at once.
    WaitHold hold(WaitLock());
    process->Finish(0);
  } else if (hostOpener && qrt::HeadlessRun()) {
    Log("start: not run in a headless run: " + Joined(argv));
    WaitHold hold(WaitLock());
    process->Finish(0);
  } else {
    Log("start: running " + Joined(argv));
    if (!Spawn(argv, hostOpener, process, &pid)) {
      Log("start: cannot run " + argv[0] + ": " + strerror(errno));
      SetLastError(ERROR_FILE_NOT_FOUND);
      return FALSE;
    }
  }
  if (pProcInfo) {
    pProcInfo->hProcess = InsertHandle(process);
    pProcInfo->hThread = InsertHandle(process);
    pProcInfo->dwProcessId = static_cast<DWORD>(pid);
    pProcInfo->dwThreadId = static_cast<DWORD>(pid);
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

extern "C" BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
  std::shared_ptr<Process> process = LookupHandle<Process>(hProcess, HandleKind::Process);
  if (!process) return FALSE;
  if (!lpExitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  WaitHold hold(WaitLock());
  *lpExitCode = process->Code();
  return TRUE;
}
