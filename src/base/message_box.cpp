/*
 * Keeps one replaceable message-box handler and the application title, both guarded by one mutex.
 * ShowMessageBox copies the handler under the lock and calls the copy unlocked. With no handler
 * installed, the default one writes the box to stderr and returns DefaultMessageBoxAnswer. The
 * title is the executable's short name until SetApplicationTitle is called.
 */
#include "base/message_box.h"

#include <errno.h>  // program_invocation_short_name
#include <iterator>
#include <cstdio>
#include <mutex>

namespace {
std::mutex g_mutex;
TMessageBoxHandler g_handler;
std::string g_title;
// Kept apart from g_title so that a title set to the empty string still replaces the executable
// name.
bool g_titleSet = false;

int DefaultHandler(const std::string& Caption, const std::string& Text, std::uint32_t Flags) {
  // fwrite, not a format: both texts may come from files and may hold NUL.
  std::fputs("[message box] ", stderr);
  std::fwrite(Caption.data(), 1, Caption.size(), stderr);
  std::fputs(": ", stderr);
  std::fwrite(Text.data(), 1, Text.size(), stderr);
  std::fputc('\n', stderr);
  return DefaultMessageBoxAnswer(Flags);
}
}  // namespace

int DefaultMessageBoxAnswer(std::uint32_t Flags) {
  static constexpr int kButtons[][3] = {
      {IDOK, IDOK, IDOK},            // MB_OK
      {IDOK, IDCANCEL, IDCANCEL},    // MB_OKCANCEL
      {IDABORT, IDRETRY, IDIGNORE},  // MB_ABORTRETRYIGNORE
      {IDYES, IDNO, IDCANCEL},       // MB_YESNOCANCEL
      {IDYES, IDNO, IDNO},           // MB_YESNO
      {IDRETRY, IDCANCEL, IDCANCEL}, // MB_RETRYCANCEL
  };
  std::uint32_t type = Flags & MB_TYPEMASK;
  // The default-button field is bits 8..11. An unknown button set or default falls back to the
  // first entry, e.g. Flags 0x104 (MB_YESNO | MB_DEFBUTTON2) gives kButtons[4][1] = IDNO.
  std::uint32_t def = (Flags & MB_DEFMASK) >> 8;
  if (type >= std::size(kButtons)) type = 0;
  if (def > 2) def = 0;
  return kButtons[type][def];
}

void SetMessageBoxHandler(TMessageBoxHandler Handler) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_handler = std::move(Handler);
}

int ShowMessageBox(const std::string& Caption, const std::string& Text, std::uint32_t Flags) {
  TMessageBoxHandler handler;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    handler = g_handler;
  }
  // Called outside the lock: the real handler runs a nested loop that may show more.
  if (handler) return handler(Caption, Text, Flags);
  return DefaultHandler(Caption, Text, Flags);
}

std::string ApplicationTitle() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_titleSet) return program_invocation_short_name ? program_invocation_short_name : "";
  return g_title;
}

void SetApplicationTitle(const std::string& Title) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_title = Title;
  g_titleSet = true;
}
