// Helpers for the language tests: a temporary folder that removes itself, files
// written into it, and a language component built the way construction code builds it
// (owner loading, properties set, then Loaded).
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/component.h"
#include "language/builtin_texts.h"
#include "language/language.h"
#include "platform/os/locale_data.h"

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "langtest-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }
  std::string Sub(const std::string& name) const {
    std::filesystem::create_directories(path_ + "/" + name);
    return path_ + "/" + name;
  }
  // Writes bytes as they are (no line-end translation).
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
  }

 private:
  std::string path_;
};

// Lines joined with CR LF, as language files are written.
inline std::string CrLf(std::initializer_list<const char*> lines) {
  std::string s;
  for (const char* l : lines) s += std::string(l) + "\r\n";
  return s;
}

struct LanguageOptions {
  std::string cfgDir;
  std::vector<std::string> runtimeDirs;
  bool builtins = true;
  std::vector<std::string> extraAny;
  std::vector<std::string> extraFull;
  std::string registryPath;
};

// Owns the language component through a loading owner.
class LanguageHolder {
 public:
  explicit LanguageHolder(const LanguageOptions& o) {
    owner_.BeginLoading();
    lang_ = new VZelLanguage(&owner_);
    lang_->SetName("VZelLanguage1");
    if (o.builtins) {
      lang_->StartupLanguages = BuiltinStartupLanguages();
      lang_->StartupAnyLanguages = BuiltinStartupAnyLanguages();
    }
    for (const auto& t : o.extraAny) lang_->StartupAnyLanguages.push_back(t);
    for (const auto& t : o.extraFull) lang_->StartupLanguages.push_back(t);
    lang_->SetCfgDirectory(o.cfgDir);
    lang_->SetRuntimeDirs(o.runtimeDirs);
    lang_->RegistryPath = o.registryPath;
    lang_->Loaded();
    owner_.Loaded();
  }
  VZelLanguage* operator->() const { return lang_; }
  VZelLanguage& operator*() const { return *lang_; }

 private:
  TComponent owner_;
  VZelLanguage* lang_;  // owned by owner_
};

// Ids of the offered languages in list order.
inline std::vector<int> LanguageIds(const VZelLanguage& l) {
  std::vector<int> ids;
  for (const auto& e : l.Languages()) ids.push_back(e.Record->LanguageId);
  return ids;
}

// Sets the user's default language for one test.
class UserLanguage {
 public:
  explicit UserLanguage(std::uint16_t id) { os::SetUserDefaultLangIDForTests(id); }
  ~UserLanguage() { os::SetUserDefaultLangIDForTests(0); }
};
