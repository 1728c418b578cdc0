// Font charsets: the charset a control's font was given (form translation gives every
// control the active language's), kept as an attribute of the control's font that
// reads back as set; and the charsets of the screen's hint, icon and menu fonts.
//
// Qt draws every script from the same fonts, so a charset selects no other glyphs: it
// is kept, not acted on. The control's QFont itself is never touched, so a control
// that follows its parent's font goes on following it.
#pragma once
#include <cstdint>

class QObject;

namespace ui {

// DEFAULT_CHARSET for a control whose font was never given one.
std::uint8_t FontCharset(const QObject* Control);
void SetFontCharset(QObject* Control, std::uint8_t Charset);

enum class TScreenFont { Hint, Icon, Menu };
std::uint8_t ScreenFontCharset(TScreenFont Font);
// True when the charset changed.
bool SetScreenFontCharset(TScreenFont Font, std::uint8_t Charset);

}  // namespace ui
