/*
 * Parses language files into line lists, sorts them once for fast lookup, and finds a key's value
 * by section. The line helpers prepare a file's lines: they split it, remove a byte-order mark,
 * join continued lines and drop sections. TLangTexts::Sort gives each line a tag that ties it to
 * the end of its section. FindLangValue walks the text one section at a time, jumping by tag or
 * scanning for headers, and hands each matching section to a sorted or an unsorted searcher; both
 * use MatchKeyLine for wildcard lines. ReadGeneralValueFromFile and ParseLangInteger serve callers
 * that need one [General] value or a numeric identifier without loading a whole file.
 */
#include "language/language_texts.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "base/hex_codec.h"
#include "base/scan.h"
#include "platform/os/file.h"

namespace {

unsigned char U(char c) { return static_cast<unsigned char>(c); }

// Every control byte and the space count as blank, so trimming also drops tabs and stray CR or LF
// bytes.
bool IsBlank(char c) { return U(c) <= 32; }

std::string_view Trimmed(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// The text before the first '=' (the whole line when it has none).
std::string_view KeyOf(std::string_view line) {
  std::size_t eq = line.find('=');
  return eq == std::string_view::npos ? line : line.substr(0, eq);
}

bool IsHexDigit(char c) { return HexValue(c, -1) >= 0; }

// A header's name matches Section: equal, a prefix followed by '.' or '_', or empty.
bool HeaderMatches(std::string_view name, std::string_view section) {
  // Example: [Form1] matches Form1.Button and Form1_Caption but not Form10, because the byte after
  // the prefix must be '.' or '_'; [] matches every section.
  if (name.empty() || name == section) return true;
  return section.size() > name.size() && section.substr(0, name.size()) == name &&
         (section[name.size()] == '.' || section[name.size()] == '_');
}

// Matches one key line against Key. A line with wildcards in its key may match the
// start of Key and leave a remainder; a line without them matches the whole key only,
// so "Language=" never answers "LanguageId".
bool MatchKeyLine(std::string_view line, std::string_view key, LangValue& out) {
  std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  std::string_view mask = line.substr(0, eq);
  std::size_t pos = 0;
  std::string_view m = mask;
  // A non-zero answer means no match; on a match, pos tells how much of Key the mask used, and the
  // rest of Key becomes Remainder.
  if (WildMatchSetAt(pos, key, m, "=") != 0) return false;
  bool wild = mask.find_first_of("*?") != std::string_view::npos;
  if (!wild && pos != key.size()) return false;
  out.Value.assign(line.substr(eq + 1));
  out.Remainder.assign(key.substr(pos));
  return true;
}

// Searches the lines [first, end) of one section.
bool FindInSortedSection(const TLangTexts& t, int header, int end, std::string_view key, LangValue& out) {
  // Clearing the kind bits leaves 4 * end of section, the base that this section's header and
  // lines all share; a line counts only when its tag equals that base plus its kind.
  const std::int32_t block = t.Tags[static_cast<std::size_t>(header)] & ~3;
  int i = header + 1;
  // The sort puts wildcard lines right after the header, ahead of plain keys and ordered by key.
  // They are tried first and one by one, because patterns cannot be bisected.
  for (; i < end && t.Tags[static_cast<std::size_t>(i)] == block + lkWildcard; ++i)
    if (MatchKeyLine(t.Lines[static_cast<std::size_t>(i)], key, out)) return true;
  // lo..hi spans the run of plain key lines; the lines of kind 3 that follow them are never
  // searched.
  int lo = i, hi = i;
  while (hi < end && t.Tags[static_cast<std::size_t>(hi)] == block + lkKey) ++hi;
  // Bisection over the plain key lines, in the order the sort put them.
  while (lo < hi) {
    int mid = lo + (hi - lo) / 2;
    const std::string& line = t.Lines[static_cast<std::size_t>(mid)];
    // Plain keys compare exactly by bytes, with no trimming or wildcards, the same order Sort
    // used. A line written 'Caption =x' has the key 'Caption ' and so never answers 'Caption'.
    int c = CompareLangBytes(KeyOf(line), key);
    if (c == 0) {
      // The value starts right after the first '=', where KeyOf stopped.
      out.Value.assign(std::string_view(line).substr(KeyOf(line).size() + 1));
      out.Remainder.clear();
      return true;
    }
    if (c < 0) lo = mid + 1;
    else hi = mid;
  }
  return false;
}

bool FindInUnsortedSection(const TLangTexts& t, int first, int end, std::string_view key, LangValue& out) {
  // Without tags, each line is classified on the spot and tried in file order, so the first
  // matching wildcard or key line wins.
  for (int i = first; i < end; ++i) {
    const std::string& line = t.Lines[static_cast<std::size_t>(i)];
    LangLineKind k = ClassifyLangLine(line);
    if ((k == lkWildcard || k == lkKey) && MatchKeyLine(line, key, out)) return true;
  }
  return false;
}

}  // namespace

int CompareLangBytes(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  // Example: "Ab" sorts before "Abc", and the byte 0xE9 sorts after 'z' because bytes compare
  // unsigned.
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return U(a[i]) < U(b[i]) ? -1 : 1;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

LangLineKind ClassifyLangLine(std::string_view line) {
  std::string_view t = Trimmed(line);
  // Only the header test uses the trimmed line, so '  [Form1]  ' is a header; the other tests look
  // at the raw line.
  if (t.size() >= 2 && t.front() == '[' && t.back() == ']') return lkHeader;
  if (line.size() < 2) return lkOther;
  // The first quote, '*', '=' or '?' decides the kind. 'Caption=Hi?' is a key line and 'Btn*=x' a
  // wildcard line. A line with none of them, or with a quote first, is other.
  std::size_t p = line.find_first_of("\"*=?");
  if (p == std::string_view::npos || line[p] == '"') return lkOther;
  return line[p] == '=' ? lkKey : lkWildcard;
}

std::string_view LangHeaderName(std::string_view line) {
  std::string_view t = Trimmed(line);
  return t.substr(1, t.size() - 2);
}

void TLangTexts::Sort() {
  // Every tag is at least 4, because a line's next header index is always above its own index, or
  // is the count. IsSorted can therefore test Tags[0] against 0.
  if (IsSorted() || Lines.empty()) return;
  const int n = Count();
  std::vector<std::int32_t> tags(static_cast<std::size_t>(n));
  // Walking upward, next holds the nearest header below the current line, or n in the last
  // section. A header takes that value before next becomes its own index, so it shares the base
  // with its own lines.
  std::int32_t next = n;
  for (int i = n - 1; i >= 0; --i) {
    LangLineKind k = ClassifyLangLine(Lines[static_cast<std::size_t>(i)]);
    // Example with lines x=1, [A], b=2, a=1, [B], c=3: the tags are 6, 16, 18, 18, 24, 26. Sorting
    // swaps b=2 and a=1, [A] stays at index 1, and 16 / 4 = 4 is where [B] starts.
    tags[static_cast<std::size_t>(i)] = 4 * next + k;
    if (k == lkHeader) next = i;
  }
  std::vector<int> order(static_cast<std::size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  // Equal tags mean the same section and kind, and those lines are ordered by key. stable_sort
  // keeps lines with equal keys in file order. Each section keeps its span because the base rises
  // with position.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    auto ta = tags[static_cast<std::size_t>(a)], tb = tags[static_cast<std::size_t>(b)];
    if (ta != tb) return ta < tb;
    return CompareLangBytes(KeyOf(Lines[static_cast<std::size_t>(a)]), KeyOf(Lines[static_cast<std::size_t>(b)])) < 0;
  });
  // Lines move into a new vector in sorted order, and Tags is rebuilt to run parallel to it.
  std::vector<std::string> lines(static_cast<std::size_t>(n));
  Tags.assign(static_cast<std::size_t>(n), 0);
  for (int i = 0; i < n; ++i) {
    lines[static_cast<std::size_t>(i)] = std::move(Lines[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])]);
    Tags[static_cast<std::size_t>(i)] = tags[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])];
  }
  Lines = std::move(lines);
}

std::vector<std::string> SplitLangLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Example: "a\r\n\nb" gives "a", "" and "b"; a CR directly followed by LF ends one line only.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

bool StripUtf8Bom(std::vector<std::string>& lines) {
  if (lines.empty() || lines[0].compare(0, 3, "\xEF\xBB\xBF") != 0) return false;
  lines[0].erase(0, 3);
  return true;
}

bool JoinContinuationLines(std::vector<std::string>& lines) {
  bool changed = false;
  // Walking down the indices means the erase at i leaves every line still to visit, all above it,
  // at its index. A joined line then serves as the lower line of the next step.
  for (std::size_t i = lines.size(); i-- > 1;) {
    // lines[i - 1] is the upper line, lines[i] the one below it.
    std::string_view up = Trimmed(lines[i - 1]);
    // The '+' must be the last non-blank byte and must follow the quote or code digit directly; a
    // blank between them prevents the join.
    if (up.size() < 2 || up.back() != '+') continue;
    std::string_view down = Trimmed(lines[i]);
    if (down.empty()) continue;
    const char before = up[up.size() - 2];
    std::string joined;
    // Example: 'Msg="Hello "+' over '"world"' becomes 'Msg="Hello world"'. Blanks around both
    // lines are lost, because the trimmed views are joined.
    if (before == '"' && down.front() == '"') {
      // Two quoted runs become one: both quotes and the plus sign go.
      joined.assign(up.substr(0, up.size() - 2));
      joined.append(down.substr(1));
    } else if ((before == '"' && down.front() == '#') ||
               (IsHexDigit(before) && (down.front() == '"' || down.front() == '#'))) {
      // Only the '+' goes: '"A"+' over '#13' becomes '"A"#13', and '#13+' over '"B"' becomes
      // '#13"B"'.
      joined.assign(up.substr(0, up.size() - 1));
      joined.append(down);
    } else {
      continue;
    }
    lines[i - 1] = std::move(joined);
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
    changed = true;
  }
  return changed;
}

bool RemoveSections(std::vector<std::string>& lines, const std::vector<std::string>& masks) {
  bool changed = false;
  // Lines before the first header are always kept; each header decides anew whether it and the
  // lines under it are dropped.
  bool removing = false;
  std::vector<std::string> kept;
  kept.reserve(lines.size());
  for (auto& line : lines) {
    if (ClassifyLangLine(line) == lkHeader) {
      std::string_view name = LangHeaderName(line);
      removing = std::any_of(masks.begin(), masks.end(), [&](const std::string& m) { return WildMatch(m, name); });
    }
    // changed turns true once any line is dropped, even a matching header with nothing under it.
    if (removing) changed = true;
    else kept.push_back(std::move(line));
  }
  lines = std::move(kept);
  return changed;
}

std::optional<LangValue> FindLangValue(std::string_view section, std::string_view key, const TLangTexts& t) {
  if (key.empty()) return std::nullopt;
  // Tags are used only when they run parallel to the lines; otherwise every line is classified as
  // it is reached.
  const bool sorted = t.IsSorted() && t.Tags.size() == t.Lines.size();
  const int n = t.Count();
  std::optional<LangValue> best;
  // bestLen starts below 0 so that a hit in an empty-named section '[]' can still win.
  std::ptrdiff_t bestLen = -1;
  int i = 0;
  while (i < n) {
    const std::string& line = t.Lines[static_cast<std::size_t>(i)];
    int next;
    if (sorted) {
      // A line's tag / 4 is where the next section starts, so the walk skips a whole section, or
      // the lines before the first header, in one step.
      next = t.Tags[static_cast<std::size_t>(i)] / 4;
      if (next <= i || next > n) return best;  // damaged tags: stop rather than loop
      if ((t.Tags[static_cast<std::size_t>(i)] & 3) != lkHeader) {
        i = next;  // lines before the first header belong to no section
        continue;
      }
    } else {
      if (ClassifyLangLine(line) != lkHeader) {
        ++i;
        continue;
      }
      next = i + 1;
      while (next < n && ClassifyLangLine(t.Lines[static_cast<std::size_t>(next)]) != lkHeader) ++next;
    }
    std::string_view name = LangHeaderName(line);
    // Example: for Form1.Panel with sections [], [Form1] and [Form1.Panel], a key held only by []
    // and [Form1] answers from [Form1]. Once there is a hit, only sections with longer names are
    // searched, and among equal names the earlier section wins.
    if (HeaderMatches(name, section) && static_cast<std::ptrdiff_t>(name.size()) > bestLen) {
      LangValue v;
      bool found = sorted ? FindInSortedSection(t, i, next, key, v) : FindInUnsortedSection(t, i + 1, next, key, v);
      if (found) {
        best = std::move(v);
        bestLen = static_cast<std::ptrdiff_t>(name.size());
        // An exact name is the longest possible match, so the walk can stop here.
        if (name == section) return best;
      }
    }
    i = next;
  }
  return best;
}

std::string DecodeLangLiteral(std::string_view raw) { return UnquoteLiteral(raw); }

std::optional<std::int32_t> ParseLangInteger(std::string_view text) {
  std::string_view s = Trimmed(text);
  bool neg = false;
  if (!s.empty() && s[0] == '-') {
    neg = true;
    s.remove_prefix(1);
  }
  unsigned base = 10;
  // '0x' alone is too short to count as a prefix and then fails as a decimal; '$' alone fails the
  // same way.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  } else if (s.size() > 1 && s[0] == '$') {
    base = 16;
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  std::int64_t v = 0;
  for (char c : s) {
    int d = base == 16 ? HexValue(c, -1) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (d < 0) return std::nullopt;
    v = v * base + d;
    // Hex may spell a negative 32-bit value in full ("0xFFFFFFFF"); decimal may not.
    if (v > (base == 16 ? 0xFFFFFFFFLL : 0x80000000LL)) return std::nullopt;
  }
  // Example: '0xFFFFFFFF' gives -1 and '$0405' gives 1029. The sign is applied afterwards, so
  // '-0xFFFFFFFF' gives 1.
  if (base == 16 && v > 0x7FFFFFFF) v -= 0x100000000LL;
  if (neg) v = -v;
  // The decimal limit of 0x80000000 lets '-2147483648' through but turns '2147483648' away here.
  if (v > INT32_MAX || v < INT32_MIN) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

std::optional<std::string> ReadGeneralValueFromFile(const std::string& path, std::string_view key) {
  os::File f;
  if (!f.Open(path, os::FileAccess::Read, os::FileShare::ReadWrite, os::FileDisposition::OpenExisting)) return std::nullopt;
  // The file is read in small blocks so that a large language file costs only as much
  // as its [General] section; lines are assembled across block boundaries.
  constexpr std::size_t kBlock = 31;
  constexpr std::size_t kMaxLine = 4096;  // only a line's start is ever looked at
  std::string line;
  // lineTooLong marks a line whose bytes past kMaxLine were dropped; it is reset at every line
  // end.
  bool lineTooLong = false;
  bool first = true;
  bool inGeneral = false;
  std::optional<std::string> result;
  const std::string prefix = std::string(key) + "=";
  // Handles one complete line; true when the search is over.
  auto handle = [&](std::string& l) -> bool {
    // Only the first complete line can carry the byte-order mark; it is assembled whole before
    // this check.
    if (first) {
      first = false;
      if (l.compare(0, 3, "\xEF\xBB\xBF") == 0) l.erase(0, 3);
    }
    if (!inGeneral) {
      // The header must start the raw line, so leading blanks hide it. The header line itself is
      // not searched for the key.
      inGeneral = StartsWith(l, "[General]");
      return false;
    }
    if (ClassifyLangLine(l) == lkHeader) return true;  // [General] ended without the key
    if (!StartsWith(l, prefix)) return false;
    if (lineTooLong) return true;  // the value is far beyond the limit
    std::string v = l.substr(prefix.size());
    if (!v.empty() && v.front() == '"') v.erase(0, 1);
    if (!v.empty() && v.back() == '"') v.pop_back();
    // Example: 'Key="ab"' yields ab. 'Key=""' or a value of 200 characters yields nullopt but
    // still ends the search.
    if (!v.empty() && v.size() < 200) result = std::move(v);
    return true;
  };
  std::string block;
  for (;;) {
    block.clear();
    std::int64_t got = f.Read(block, kBlock);
    // A count of zero or less ends the loop.
    if (got <= 0) break;
    for (char c : block) {
      // CR and LF each end a line, so a CR LF pair also hands handle an empty line, which never
      // matches.
      if (c == '\r' || c == '\n') {
        if (handle(line)) return result;
        line.clear();
        lineTooLong = false;
      } else if (line.size() < kMaxLine) {
        line.push_back(c);
      } else {
        lineTooLong = true;
      }
    }
  }
  // A last line without a line end is handled as well.
  if (!line.empty()) handle(line);
  return result;
}

std::string LangIdHex(std::int32_t id) {
  char buf[16];
  // Only the low 16 bits are written, so -1 gives FFFF and 0x405 gives 0405.
  std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(id) & 0xFFFFu);
  return buf;
}
