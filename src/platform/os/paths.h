// Where the program is: the folder of its executable, and absolute forms of paths.
// Paths are 8-bit text in the ANSI code page (file.h).
#pragma once
#include <string>

namespace os {

// The executable's folder with a trailing '/'; from /proc/self/exe unless a test set it.
std::string ExecutableFolder();
void SetExecutableFolderForTests(const std::string& folder);  // empty restores the real one

std::string CurrentDirectory();  // with a trailing '/'
// path when already absolute, else the current directory + path; "." and ".." parts
// are resolved lexically.
std::string AbsolutePath(const std::string& path);

}  // namespace os
