// A language file of any content in the configuration folder: the languages are
// scanned, every offered language is activated, and texts are looked up by the sections
// and keys the file names (references, wildcards, indexes) and by the built-in keys.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/component.h"
#include "fuzz_util.h"
#include "language/builtin_texts.h"
#include "language/language.h"

namespace {

// The sections and keys the file seems to name, a few of each.
void NamesIn(const std::string& file, std::vector<std::pair<std::string, std::string>>& out) {
  std::string section = "Texts";
  std::size_t pos = 0;
  while (pos < file.size() && out.size() < 16) {
    std::size_t end = file.find('\n', pos);
    if (end == std::string::npos) end = file.size();
    std::string line = file.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      const std::size_t close = line.find(']');
      section = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    } else if (const std::size_t eq = line.find('='); eq != std::string::npos) {
      out.emplace_back(section, line.substr(0, eq));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string dir = fuzz::ScratchDir() + "/cfg";
  static const bool made = [&] { return std::filesystem::create_directories(dir) || true; }();
  (void)made;
  const std::string file(reinterpret_cast<const char*>(data), size);
  fuzz::WriteFile(dir + "/Fuzz.lng", file);

  TComponent owner;
  owner.BeginLoading();
  auto* lang = new VZelLanguage(&owner);  // owned by owner
  lang->SetName("VZelLanguage1");
  lang->StartupLanguages = BuiltinStartupLanguages();
  lang->StartupAnyLanguages = BuiltinStartupAnyLanguages();
  lang->SetCfgDirectory(dir);
  lang->Loaded();
  owner.Loaded();

  std::vector<std::pair<std::string, std::string>> names;
  NamesIn(file, names);
  names.emplace_back("Texts", "NO_NETWORK");
  names.emplace_back("General", "LanguageName");
  std::vector<std::int32_t> ids;
  for (const auto& e : lang->Languages()) ids.push_back(e.Record->LanguageId);
  for (std::int32_t id : ids) {
    lang->SetLanguageById(id);
    for (const auto& [section, key] : names) {
      (void)lang->GetText(section, key, "default");
      (void)lang->GetTextIndexed(section, key, 3, "default");
      (void)lang->FormatText(section, key, "%s %d", {FormatArg("a"), FormatArg(1)});
    }
  }
  return 0;
}
