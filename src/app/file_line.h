// One line of the send or the received file: blank- or comma-separated NAME=value
// tokens, names compared in upper case, values plain or quoted literals
// (base/hex_codec.h). The known names are STATE, PHONE, TEXT, MR and TIME; every other
// token is kept as it was written, in order, so a rewrite carries it along.
//
// Lines are written back as NAME="value" items: STATE, PHONE, MR and TIME through
// QuoteValue, TEXT as a short quoted literal (control characters other than CR and LF
// left out).
#pragma once
#include <string>
#include <string_view>

struct TFileLine {
  bool HasState = false;
  std::string State;
  std::string Phone;
  std::string Text;
  std::string MR;
  std::string Time;
  // The other tokens as written, each after one blank (" a=1 b=\"x\""). Text that no
  // token could be cut from is kept here too, so nothing on a line is lost.
  std::string Kept;
  // A quote on the line is never closed: its value, and whatever followed it, could
  // not be read (a line cut short, or broken by a line end inside a value).
  bool Unclosed = false;
  // A value the gateway reads may be in what could not be cut: the cutter stopped at
  // a STATE, PHONE, TEXT, MR or TIME item (a quote left open in it, text stuck to its
  // end), or PHONE or TEXT was not read before it and what follows holds an open quote
  // or an item of that name. A producer's own token that breaks after PHONE and TEXT
  // is only kept: the line stays readable.
  bool Unreadable = false;
};

// Parses a line (blanks and control characters at both ends are ignored first).
// With a code page, the line is UTF-8 and a #code of 128-255 in a known value names
// that code page's character: it is decoded to the character's UTF-8, so a value stays
// in one encoding. Without one (0) every #code gives its byte.
void ParseFileLine(std::string Line, TFileLine& Out, unsigned CodePage = 0);

// The quoted literal of Value ("" for an empty one): a plain value gives the same bytes
// as writing it between double quotes, and a value holding a quote or a line break
// still reads back as itself.
std::string QuoteValue(std::string_view Value);

// The text for one line of the log: CR and LF written as the two characters \r and \n.
std::string EscapeLineBreaks(std::string_view Text);
