/*
 * Stores a control's charset as a dynamic property on its QObject and the three screen fonts'
 * charsets in a table that starts at DEFAULT_CHARSET. Setters report whether anything changed.
 */
#include "ui/font_charset.h"

#include <QObject>
#include <QVariant>

#include "language/language_record.h"

namespace ui {

namespace {

const char* const kCharsetProperty = "zelFontCharset";

std::uint8_t screenFonts[3] = {DEFAULT_CHARSET, DEFAULT_CHARSET, DEFAULT_CHARSET};

}  // namespace

// A null control, or one never given the property, reads as DEFAULT_CHARSET.
std::uint8_t FontCharset(const QObject* Control) {
  const QVariant v = Control ? Control->property(kCharsetProperty) : QVariant();
  return v.isValid() ? static_cast<std::uint8_t>(v.toUInt()) : std::uint8_t{DEFAULT_CHARSET};
}

void SetFontCharset(QObject* Control, std::uint8_t Charset) {
  if (Control) Control->setProperty(kCharsetProperty, static_cast<unsigned>(Charset));
}

// Font indexes the table by its enumerator value: Hint 0, Icon 1, Menu 2.
std::uint8_t ScreenFontCharset(TScreenFont Font) { return screenFonts[static_cast<int>(Font)]; }

bool SetScreenFontCharset(TScreenFont Font, std::uint8_t Charset) {
  std::uint8_t& c = screenFonts[static_cast<int>(Font)];
  if (c == Charset) return false;
  c = Charset;
  return true;
}

}  // namespace ui
