/*
 * Locates the program: the executable's folder comes from the /proc/self/exe link unless a test
 * pinned one under the mutex, the current directory comes from getcwd, and absolute paths come
 * from lexical normalisation. Both folder results end in '/', and failures fall back to the
 * current directory or "/".
 */
#include "platform/os/paths.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <mutex>
#include <vector>

#include "platform/os/file.h"

namespace os {
namespace {
std::mutex g_mutex;
std::string g_testFolder;

std::string WithSlash(std::string s) {
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}
}  // namespace

std::string ExecutableFolder() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_testFolder.empty()) return g_testFolder;
  }
  std::vector<char> buf(PATH_MAX);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return CurrentDirectory();
    // readlink does not report truncation, so a result that fills the buffer is retried with twice
    // the size.
    if (static_cast<std::size_t>(n) < buf.size()) {
      std::string native(buf.data(), static_cast<std::size_t>(n));
      // Keeps everything through the last '/': "/opt/zel/zel" gives "/opt/zel/".
      native.erase(native.rfind('/') + 1);
      return PathFromNative(native);
    }
    buf.resize(buf.size() * 2);
  }
}

void SetExecutableFolderForTests(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_testFolder = folder.empty() ? std::string() : WithSlash(folder);
}

std::string CurrentDirectory() {
  std::vector<char> buf(PATH_MAX);
  while (!getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return "/";
    buf.resize(buf.size() * 2);
  }
  return WithSlash(PathFromNative(buf.data()));
}

std::string AbsolutePath(const std::string& path) {
  const std::string full = (!path.empty() && path[0] == '/') ? path : CurrentDirectory() + path;
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i <= full.size()) {
    std::size_t j = full.find('/', i);
    if (j == std::string::npos) j = full.size();
    const std::string part = full.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += '/' + p;
  // An empty result becomes "/", and a trailing '/' survives: "/x/a/b/../" gives "/x/a/".
  if (out.empty() || (!full.empty() && full.back() == '/')) out += '/';
  return out;
}

}  // namespace os
