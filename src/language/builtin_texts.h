// The languages the program ships: whole language-file texts (lines ended by CR LF)
// in each language's code page, Windows-1250 for Czech, and the two pictures of the
// language chooser. The application puts the texts into its language component's
// StartupLanguages and StartupAnyLanguages before the component is loaded.
#pragma once
#include <string>
#include <vector>

// Full languages: Czech (0x0405), English (0x0809).
std::vector<std::string> BuiltinStartupLanguages();
// "Any" languages: neutral (0x0000), Czech primary (0x0005), English primary (0x0009).
std::vector<std::string> BuiltinStartupAnyLanguages();
// "LANG_WHITEBOARD" or "LANG_TWOFLAGS" as a bitmap file; empty for another name.
std::string BuiltinLanguageBitmap(const std::string& name);
