// The SDL2 window: the phone's screen scaled up by a whole factor, the host keyboard as the phone's
// keys, the host clipboard, and the window's close button as the platform's power-off of the program.
// The run's clock is the host's.
#include <SDL.h>

#include <cstdlib>

#include "screen.h"

namespace gwes::screen {
namespace {

// How long one look at the host's events may wait, so work queued by other threads is not held up.
constexpr Uint32 kSliceMs = 10;

struct Mapped {
  BYTE vk = 0;
  bool rocker = false;
};

// The host key's phone key (0: none; the characters it types come as text input instead).
Mapped MapKey(const SDL_Keysym& k) {
  switch (k.sym) {
    case SDLK_F1: return {VK_TSOFT1};
    case SDLK_F2: return {VK_TSOFT2};
    case SDLK_F3: case SDLK_HELP: return {VK_HELP};  // F1 is taken by the left soft key
    case SDLK_ESCAPE: return {VK_TBACK};
    case SDLK_UP: return {VK_UP, true};
    case SDLK_DOWN: return {VK_DOWN, true};
    case SDLK_LEFT: return {VK_LEFT, true};
    case SDLK_RIGHT: return {VK_RIGHT, true};
    case SDLK_RETURN: case SDLK_KP_ENTER: return {VK_RETURN};
    case SDLK_BACKSPACE: return {VK_BACK};
    case SDLK_DELETE: return {VK_DELETE};
    case SDLK_HOME: return {VK_HOME};
    case SDLK_END: return {VK_END};
    case SDLK_PAGEUP: return {VK_PRIOR};
    case SDLK_PAGEDOWN: return {VK_NEXT};
    case SDLK_TAB: return {VK_TAB};
    case SDLK_SPACE: return {VK_SPACE};
    case SDLK_LSHIFT: case SDLK_RSHIFT: return {VK_SHIFT};
    case SDLK_LCTRL: case SDLK_RCTRL: return {VK_CONTROL};
    case SDLK_KP_MULTIPLY: return {VK_TSTAR};
    default: break;
  }
  if (k.sym >= SDLK_a && k.sym <= SDLK_z) return {static_cast<BYTE>('A' + (k.sym - SDLK_a))};
  // Shifted digits type punctuation ('*' and '#' among them), which arrives as text.
  if (k.sym >= SDLK_0 && k.sym <= SDLK_9 && !(k.mod & KMOD_SHIFT)) return {static_cast<BYTE>('0' + (k.sym - SDLK_0))};
  if (k.sym >= SDLK_KP_1 && k.sym <= SDLK_KP_9) return {static_cast<BYTE>('1' + (k.sym - SDLK_KP_1))};
  if (k.sym == SDLK_KP_0) return {'0'};
  return {};
}

void PressKey(BYTE vk) {
  BYTE scan = static_cast<BYTE>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  InjectKey(vk, scan, false, false, false);
  InjectKey(vk, scan, true, false, false);
}

// Text the host typed that no key event carried: '*' and '#' are the keypad's keys, other punctuation
// is typed as characters. Letters, digits and space came as keys already.
void TypedText(const char* utf8) {
  for (char16_t c : qrt::FromUtf8(utf8)) {
    if (c == u'*') {
      PressKey(VK_TSTAR);
    } else if (c == u'#') {
      PressKey(VK_TPOUND);
    } else if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u' ')) {
      InjectTypedChar(c);
    }
  }
}

class Sdl final : public Backend {
 public:
  bool Open(int zoom, const std::string& title, std::string* error) {
    // SDL falls back to drivers that show nothing (offscreen, dummy, the console); without a desktop to
    // show the window on, the run says so instead, unless the user chose a driver.
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    bool desktop = (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) ||
                   (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY"));
    if (!desktop && !(chosen && *chosen)) {
      *error = "no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set)";
      return false;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      *error = std::string("no display to open a window on (") + SDL_GetError() + ")";
      return false;
    }
    inited_ = true;
    ScreenMetrics m = CurrentScreen();
    width_ = m.width;
    height_ = m.height;
    zoom_ = zoom > 0 ? zoom : DefaultZoom(m.height);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // whole pixels, never blurred
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width_ * zoom_,
                               height_ * zoom_, 0);
    if (window_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_ && window_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (renderer_) {
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width_, height_);
    }
    if (!texture_) {
      *error = std::string("no display to open a window on (") + SDL_GetError() + ")";
      return false;
    }
    SDL_StartTextInput();
    qrt::SetHostClipboard(qrt::HostClipboard{
        [](std::string& utf8) {
          if (!SDL_HasClipboardText()) return false;
          char* text = SDL_GetClipboardText();
          if (!text) return false;
          utf8 = text;
          SDL_free(text);
          return true;
        },
        [](const std::string& utf8) { SDL_SetClipboardText(utf8.c_str()); }});
    SDL_Window* w = window_;
    qrt::SetHostRaise([w] { SDL_RaiseWindow(w); });
    return true;
  }

  ~Sdl() override {
    qrt::SetHostClipboard(qrt::HostClipboard{});
    qrt::SetHostRaise(nullptr);
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    if (inited_) SDL_Quit();
  }

  void Present(const gdi::Surface& frame) override {
    SDL_UpdateTexture(texture_, nullptr, frame.pixels, frame.stride * static_cast<int>(sizeof(uint32_t)));
    Show();
  }

  bool NextInput(uint64_t until) override {
    closing_ = false;
    uint64_t now = qrt::ClockNow();
    Uint32 timeout = kSliceMs;
    if (until != kNever) timeout = static_cast<Uint32>(std::min<uint64_t>(kSliceMs, until > now ? until - now : 0));
    SDL_Event e;
    if (!SDL_WaitEventTimeout(&e, static_cast<int>(timeout))) return true;
    do {
      if (!Handle(e)) return false;
    } while (SDL_PollEvent(&e));
    return true;
  }

  bool ManualClock() const override { return false; }

 private:
  void Show() {
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
  }

  bool Handle(const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT:
        return Close();
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED) Show();
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) return Close();
        return true;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        Mapped m = MapKey(e.key.keysym);
        if (!m.vk) return true;
        BYTE scan = static_cast<BYTE>(MapVirtualKeyW(m.vk, MAPVK_VK_TO_VSC));
        InjectKey(m.vk, scan, e.type == SDL_KEYUP, false, m.rocker);
        return true;
      }
      case SDL_TEXTINPUT:
        TypedText(e.text.text);
        return true;
      default:
        return true;
    }
  }

  // The close button powers the program off: WM_CLOSE to the foreground top-level window. With no
  // window in front there is nothing left to close and the run ends.
  bool Close() {
    if (closing_) return true;  // SDL reports one click both as a window event and as a quit, together
    HWND fg = GetForegroundWindow();
    if (!fg) return false;
    closing_ = true;
    PostMessageW(fg, WM_CLOSE, 0, 0);
    return true;
  }

  bool inited_ = false;
  bool closing_ = false;
  int width_ = 0, height_ = 0, zoom_ = 1;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
};

}  // namespace

std::unique_ptr<Backend> MakeSdlBackend(int zoom, const std::string& title, std::string* error) {
  auto sdl = std::make_unique<Sdl>();
  if (!sdl->Open(zoom, title, error)) return nullptr;
  return sdl;
}

}  // namespace gwes::screen
