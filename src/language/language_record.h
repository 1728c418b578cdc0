// One language the program can show: its identifier, display name, font charset, icon
// and the whole text of its language file (built in or read from disk).
#pragma once
#include <cstdint>
#include <string>

#include "language/language_texts.h"

class VZelLanguage;

// Font charsets the language records use (the platform's numbers).
enum : std::uint8_t {
  ANSI_CHARSET = 0,
  DEFAULT_CHARSET = 1,
  SYMBOL_CHARSET = 2,
  MAC_CHARSET = 77,
  SHIFTJIS_CHARSET = 128,
  HANGEUL_CHARSET = 129,
  JOHAB_CHARSET = 130,
  GB2312_CHARSET = 134,
  CHINESEBIG5_CHARSET = 136,
  GREEK_CHARSET = 161,
  TURKISH_CHARSET = 162,
  VIETNAMESE_CHARSET = 163,
  HEBREW_CHARSET = 177,
  ARABIC_CHARSET = 178,
  BALTIC_CHARSET = 186,
  RUSSIAN_CHARSET = 204,
  THAI_CHARSET = 222,
  EASTEUROPE_CHARSET = 238,
  OEM_CHARSET = 255,
};

class LanguageRecord {
 public:
  explicit LanguageRecord(VZelLanguage* AOwner) : Owner(AOwner) {}

  VZelLanguage* Owner;
  std::string LanguageName;
  std::uint8_t Charset = DEFAULT_CHARSET;
  std::int32_t LanguageId = -1;  // read it here; change it with SetLanguageId
  std::int32_t IconIndex = -1;
  std::string FilePath;
  std::string FileName;
  bool IsUserDefault = false;
  bool FromFile = false;
  bool IsUtf8 = false;
  TLangTexts Texts;

  // Sets the identifier, recomputes IsUserDefault and forgets the icon.
  void SetLanguageId(std::int32_t Id);
};
