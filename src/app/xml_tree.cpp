#include "app/xml_tree.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "base/file_stream.h"
#include "base/hex_codec.h"
#include "base/xml_escape.h"
#include "language/language.h"
#include "platform/os/file.h"

namespace {

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperAscii(std::string s) {
  for (char& c : s) c = UpperAscii(c);
  return s;
}

bool SameNameCI(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

// Length of the name token of a tag text: up to a blank, comma or tab.
std::size_t NameTokenLength(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] != ' ' && s[i] != ',' && s[i] != '\t') ++i;
  return i;
}

bool IsTrimmable(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Why the attribute text of a start tag (what follows the name's separator) cannot
// be read; nullptr when it can. The reader's rules: blanks, CR and LF separate; a
// name runs to '='; after '=' a double quote opens a value that runs to the next
// one, anything else an unquoted value; a value ends at a separator, and a closed
// quoted value must be followed by one; '/' must end the tag. A tag that is written
// rather than read may not end in '/' either (it would read as an element without
// content), nor hold a '>' outside a quoted value (it would end the tag there).
const char* AttributeTextFault(const std::string& text, bool written) {
  enum { Outside, InName, AfterEq, Quoted, Closed, Unquoted, AfterSlash } st = Outside;
  for (char c : text) {
    if (written && c == '>' && st != Quoted) return "a '>' outside a quoted value";
    switch (st) {
      case Outside:
        if (c == ' ' || c == '\r' || c == '\n') break;
        st = InName;
        if (c == '/') st = AfterSlash;
        break;
      case InName:
        if (c == '=') st = AfterEq;
        else if (c == '/') st = AfterSlash;
        break;
      case AfterEq:
        st = (c == '"') ? Quoted : Unquoted;
        if (c == '/') st = AfterSlash;
        break;
      case Quoted:
        if (c == '"') st = Closed;
        break;
      case Closed:
        if (c == ' ' || c == '\r' || c == '\n') st = Outside;
        else if (c == '/') st = AfterSlash;
        else return "a quoted value not followed by a blank or line break";
        break;
      case Unquoted:
        if (c == ' ' || c == '\r' || c == '\n') st = Outside;
        else if (c == '/') st = AfterSlash;
        break;
      case AfterSlash:
        return "a '/' that does not end the tag";
    }
  }
  if (st == AfterEq) return "a '=' without a value";
  if (st == Quoted) return "a quoted value that is not closed";
  if (st == Unquoted) return "an unquoted value at the end of the tag";
  if (written && st == AfterSlash) return "a '/' outside a quoted value";
  return nullptr;
}

// Why a name token cannot be read back as itself; nullptr when it can.
const char* NameFault(const std::string& Name) {
  if (Name.empty()) return "no name";
  if (Name[0] == '!' || Name[0] == '?') return "a name that begins with '!' or '?'";
  for (char c : Name)
    if (IsTrimmable(c) || c == ',' || c == '/' || c == '"' || c == '<' || c == '>')
      return "a name holding a blank, control character, ',', '/', '\"', '<' or '>'";
  return nullptr;
}

// A tag text as the named constructor takes it: a name token, then attribute text.
void CheckTagText(const std::string& Tag) {
  const std::size_t n = NameTokenLength(Tag);
  const char* fault = NameFault(Tag.substr(0, n));
  if (!fault && n < Tag.size()) fault = AttributeTextFault(Tag.substr(n + 1), true);
  if (fault) throw std::invalid_argument("XML element \"" + Tag + "\" cannot be written: " + fault);
}

// The declaration as written: XML takes its items only in the order version, encoding,
// standalone, and earlier versions of this program (and of its run script) wrote
// standalone before encoding. Items out of that order are put in it, each written
// name="value" with the quotes it had (others, which XML does not know, after them);
// a declaration in order, or one that is not a row of such items with plain names and
// values, stays as it stands.
std::string DeclarationInXmlOrder(const std::string& Declaration) {
  struct Item {
    int rank;
    std::string text;
  };
  std::vector<Item> items;
  std::size_t i = 0;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  // What names and values of the three items are made of: only items made of these are
  // moved, so that the quotes around them pair up wherever they stand.
  const auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == ':' || c == '-';
  };
  const auto skipBlanks = [&] {
    while (i < Declaration.size() && blank(Declaration[i])) ++i;
  };
  for (;;) {
    skipBlanks();
    if (i >= Declaration.size()) return Declaration;
    if (Declaration[i] == '?') break;
    const std::size_t nameBegin = i;
    while (i < Declaration.size() && !blank(Declaration[i]) && Declaration[i] != '=' && Declaration[i] != '?') ++i;
    const std::string name = Declaration.substr(nameBegin, i - nameBegin);
    skipBlanks();
    if (name.empty() || !std::all_of(name.begin(), name.end(), plain) || i >= Declaration.size() ||
        Declaration[i] != '=')
      return Declaration;
    ++i;
    skipBlanks();
    if (i >= Declaration.size() || (Declaration[i] != '"' && Declaration[i] != '\'')) return Declaration;
    const std::size_t close = Declaration.find(Declaration[i], i + 1);
    if (close == std::string::npos || !std::all_of(Declaration.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                                   Declaration.begin() + static_cast<std::ptrdiff_t>(close), plain))
      return Declaration;
    const int rank = name == "version" ? 0 : name == "encoding" ? 1 : name == "standalone" ? 2 : 3;
    items.push_back({rank, name + "=" + Declaration.substr(i, close + 1 - i)});
    i = close + 1;
  }
  const auto byRank = [](const Item& a, const Item& b) { return a.rank < b.rank; };
  int last = -1;
  bool inOrder = true;
  for (const Item& item : items) {
    if (item.rank == 3) continue;
    inOrder = inOrder && item.rank >= last;
    last = item.rank;
  }
  if (inOrder) return Declaration;
  std::stable_sort(items.begin(), items.end(), byRank);
  std::string out;
  for (const Item& item : items) out += " " + item.text;
  return out + Declaration.substr(i);  // the final '?' and any tags kept after it
}

// Nesting deeper than this is refused: the tree is written and freed recursively.
constexpr int kMaxDepth = 1000;

}  // namespace

VZelXmlException::VZelXmlException(std::int64_t Offset)
    : std::runtime_error([Offset] {
        char hex[32];
        std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(Offset));
        return "XML parsing error at byte " + std::to_string(Offset) + " ($" + hex + ")";
      }()),
      offset_(Offset) {}

// ---------------------------------------------------------------------------------
// The reader: a byte cursor that counts what it consumed.

class ZelXmlReader {
 public:
  ZelXmlReader(const std::string& Bytes, std::uint32_t Options) : s_(Bytes), options_(Options) {}

  std::unique_ptr<VZelXmlNode> Parse() {
    bool bom = false;
    // Before the first tag: blanks, line breaks and the UTF-8 byte-order mark.
    for (;;) {
      if (pos_ >= s_.size()) Fail();
      const char c = s_[pos_];
      if (c == ' ' || c == '\r' || c == '\n') {
        ++pos_;
      } else if (s_.compare(pos_, 3, "\xEF\xBB\xBF") == 0) {
        pos_ += 3;
        bom = true;
      } else if (c == '<') {
        ++pos_;
        break;
      } else {
        ++pos_;
        Fail();
      }
    }
    std::string tag = ReadTagText();
    const std::string upper = UpperAscii(tag);
    if (upper.compare(0, 4, "?XML") != 0 || upper.size() < 5 || upper.back() != '?') throw VZelXmlException(0);
    std::string declaration = tag.substr(4);

    // Comments and document-type tags before the root stay with the declaration.
    for (;;) {
      SkipToTag();
      tag = ReadTagText();
      if (tag.empty()) Fail();
      if (tag[0] != '!') break;
      declaration += ">\r\n<" + tag;
    }
    std::unique_ptr<VZelXmlNode> root(new VZelXmlNode(VZelXmlNode::Unchecked{}, std::string()));
    root->SetDeclaration(declaration);
    root->SetBOM(bom);
    ParseElement(*root, tag, 0);
    return root;
  }

 private:
  [[noreturn]] void Fail() const { throw VZelXmlException(static_cast<std::int64_t>(pos_)); }

  // Skips text up to the next '<' and consumes it; running out of data fails.
  void SkipToTag() {
    while (pos_ < s_.size() && s_[pos_] != '<') ++pos_;
    if (pos_ >= s_.size()) Fail();
    ++pos_;
  }

  // After '<': the tag text up to the first '>' outside a double-quoted value (a quote
  // opens a value only right after '='), or for a comment up to its "-->". The '>' is
  // consumed.
  std::string ReadTagText() {
    const std::size_t begin = pos_;
    if (s_.compare(pos_, 3, "!--") == 0) {
      const std::size_t end = s_.find("-->", pos_ + 3);
      if (end == std::string::npos) {
        pos_ = s_.size();
        Fail();
      }
      pos_ = end + 3;
      return s_.substr(begin, end + 2 - begin);
    }
    bool afterEq = false, quoted = false;
    while (pos_ < s_.size()) {
      const char c = s_[pos_++];
      if (quoted) {
        if (c == '"') quoted = false;
        continue;
      }
      if (afterEq && c == '"') {
        quoted = true;
        afterEq = false;
        continue;
      }
      afterEq = (c == '=');
      if (c == '>') return s_.substr(begin, pos_ - 1 - begin);
    }
    Fail();
  }

  void ParseElement(VZelXmlNode& node, std::string tag, int depth) {
    if (depth > kMaxDepth) Fail();
    bool empty = false;
    if (!tag.empty() && tag.back() == '/') {
      tag.pop_back();
      empty = true;
    }
    // A name the tree could not write back as itself (none, or holding a quote, slash or
    // angle bracket) is refused here as it is when a tree is built.
    const std::string nameToken = tag.substr(0, NameTokenLength(tag));
    if (nameToken.empty() || nameToken.find_first_of("\"/<>") != std::string::npos) Fail();
    node.SetTagFromRaw(tag);
    // The attributes as they are kept and written: after the character that ends the name.
    const std::size_t nameEnd = NameTokenLength(tag);
    if (AttributeTextFault(nameEnd < tag.size() ? tag.substr(nameEnd + 1) : std::string(), false)) Fail();
    if (empty) return;
    const std::string name = node.GetName();
    std::string text;
    for (;;) {
      // A text run up to the next tag.
      const std::size_t begin = pos_;
      while (pos_ < s_.size() && s_[pos_] != '<') ++pos_;
      if (pos_ >= s_.size()) Fail();
      std::string run = s_.substr(begin, pos_ - begin);
      ++pos_;
      if (!(options_ & xoPreserveWhitespace)) {
        std::string kept;
        for (char c : run)
          if (c != '\r' && c != '\n') kept += c;
        std::size_t b = 0, e = kept.size();
        while (b < e && IsTrimmable(kept[b])) ++b;
        while (e > b && IsTrimmable(kept[e - 1])) --e;
        run = kept.substr(b, e - b);
      }
      text += run;

      std::string child = ReadTagText();
      if (child.empty()) Fail();
      if (child[0] == '/') {
        if (child.size() == 1 || SameNameCI(child.substr(1), name)) break;
        Fail();
      }
      if (child.compare(0, 3, "!--") == 0) {
        auto* comment = new VZelXmlNode(VZelXmlNode::Unchecked{}, std::string());
        comment->tagText_ = child;
        comment->nameLength_ = 3;
        node.InsertChild(node.ChildCount(), comment);
        continue;
      }
      auto* element = new VZelXmlNode(VZelXmlNode::Unchecked{}, std::string());
      node.InsertChild(node.ChildCount(), element);
      ParseElement(*element, child, depth + 1);
    }
    if (!text.empty()) node.Ext(VZelXMLNode_advanced::fText).Text = text;
  }

  const std::string& s_;
  std::uint32_t options_;
  std::size_t pos_ = 0;
};

// ---------------------------------------------------------------------------------

VZelXmlNode::VZelXmlNode(Unchecked, const std::string& Tag)
    : tagText_(Tag), nameLength_(static_cast<std::int32_t>(NameTokenLength(Tag))) {}

VZelXmlNode::VZelXmlNode(const std::string& Name) : VZelXmlNode(Unchecked{}, Name) { CheckTagText(Name); }

VZelXmlNode::~VZelXmlNode() {
  if (children_) {
    for (int i = 0; i < children_->Count(); ++i) delete static_cast<VZelXmlNode*>(children_->Get(i));
    delete children_;
  }
  delete ext_;
}

std::unique_ptr<VZelXmlNode> VZelXmlNode::CreateDocument(const std::string& Name) {
  auto root = std::make_unique<VZelXmlNode>(Name);
  root->SetDeclaration(" version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?");
  return root;
}

std::unique_ptr<VZelXmlNode> VZelXmlNode::LoadFromString(const std::string& Bytes, std::uint32_t Options) {
  return ZelXmlReader(Bytes, Options).Parse();
}

std::unique_ptr<VZelXmlNode> VZelXmlNode::LoadFromFile(const std::string& FileName, std::uint32_t Options) {
  TZelFileStream f(FileName, FILE_ATTRIBUTE_NORMAL, os::FileDisposition::OpenExisting, os::FileShare::Read,
                   os::FileAccess::Read);
  std::string bytes;
  if (!f.ReadAll(bytes)) throw EReadError("Cannot read file \"" + FileName + "\"");
  return LoadFromString(bytes, Options);
}

VZelXMLNode_advanced& VZelXmlNode::Ext(VZelXMLNode_advanced::Field F) {
  if (!ext_) ext_ = new VZelXMLNode_advanced;
  ext_->Use(F);
  return *ext_;
}

void VZelXmlNode::SetTagFromRaw(const std::string& Tag) {
  const std::size_t n = NameTokenLength(Tag);
  tagText_ = Tag.substr(0, n);
  nameLength_ = static_cast<std::int32_t>(n);
  // Attributes follow the blank, comma or tab that ends the name, joined to it by one
  // blank (so that they are written back where they are read again).
  if (n + 1 < Tag.size()) tagText_ += " " + Tag.substr(n + 1);
  if (children_) {
    for (int i = 0; i < children_->Count(); ++i) delete static_cast<VZelXmlNode*>(children_->Get(i));
    delete children_;
    children_ = nullptr;
  }
  if (ext_) ext_->Text.clear();
}

std::string VZelXmlNode::GetNameUpper() const { return UpperAscii(GetName()); }

void VZelXmlNode::SetName(const std::string& Name) {
  if (const char* fault = NameFault(Name))
    throw std::invalid_argument("XML element name \"" + Name + "\" cannot be written: " + fault);
  tagText_ = Name + tagText_.substr(static_cast<std::size_t>(nameLength_));
  nameLength_ = static_cast<std::int32_t>(Name.size());
  NotifyChange(this);
}

bool VZelXmlNode::IsComment() const { return tagText_.compare(0, 3, "!--") == 0; }

std::string VZelXmlNode::GetDeclaration() const {
  Use(VZelXMLNode_advanced::fDeclaration);
  return ext_ ? ext_->Declaration : std::string();
}

void VZelXmlNode::SetDeclaration(const std::string& Declaration) {
  if (Declaration.empty() && !ext_) return;
  Ext(VZelXMLNode_advanced::fDeclaration).Declaration = Declaration;
}

bool VZelXmlNode::GetBOM() const {
  Use(VZelXMLNode_advanced::fBOM);
  return ext_ && ext_->BOM;
}

void VZelXmlNode::SetBOM(bool BOM) {
  if (!BOM && !ext_) return;
  Ext(VZelXMLNode_advanced::fBOM).BOM = BOM;
}

bool VZelXmlNode::GetSecondFlag() const {
  Use(VZelXMLNode_advanced::fSecondFlag);
  return ext_ && ext_->SecondFlag;
}

void VZelXmlNode::SetSecondFlag(bool Value) {
  if (!Value && !ext_) return;
  Ext(VZelXMLNode_advanced::fSecondFlag).SecondFlag = Value;
}

std::string VZelXmlNode::GetRawText() const {
  Use(VZelXMLNode_advanced::fText);
  return ext_ ? ext_->Text : std::string();
}

void VZelXmlNode::GetText(std::string& Text) const {
  Use(VZelXMLNode_advanced::fText);
  if (!ext_ || ext_->Text.empty()) {
    Text.clear();
    return;
  }
  Text = VZelLanguage::WideToStr(DecodeXmlText(ext_->Text), -1);
}

std::string VZelXmlNode::GetText() const {
  std::string t;
  GetText(t);
  return t;
}

void VZelXmlNode::SetText(const std::string& Text) {
  if (Text.empty() && !ext_) return;
  std::string encoded = EncodeXmlText(VZelLanguage::StrToWide(Text, -1));
  // The reader trims the blanks around a text run, so blanks of the value's own at
  // either end go as references, which it keeps.
  const std::size_t first = encoded.find_first_not_of(' ');
  const std::size_t lead = first == std::string::npos ? encoded.size() : first;
  const std::size_t trail = first == std::string::npos ? 0 : encoded.size() - 1 - encoded.find_last_not_of(' ');
  if (lead + trail > 0) {
    std::string kept;
    for (std::size_t i = 0; i < lead; ++i) kept += "&#032;";
    kept += encoded.substr(lead, encoded.size() - lead - trail);
    for (std::size_t i = 0; i < trail; ++i) kept += "&#032;";
    encoded = std::move(kept);
  }
  Ext(VZelXMLNode_advanced::fText).Text = encoded;
}

VZelXmlNode* VZelXmlNode::Child(int Index) const {
  if (!children_) VZelList().Error("List index out of bounds (%d)", Index);
  return static_cast<VZelXmlNode*>(children_->Get(Index));
}

VZelXmlNode* VZelXmlNode::AddChild(const std::string& Name) {
  auto* node = new VZelXmlNode(Name);
  InsertChild(ChildCount(), node);
  return node;
}

void VZelXmlNode::InsertChild(int Index, VZelXmlNode* Node) {
  if (!children_) children_ = new VZelList;
  try {
    children_->insert(Index, Node);
  } catch (...) {
    delete Node;
    throw;
  }
  Node->parent_ = this;
  NotifyChange(Node);
}

void VZelXmlNode::SetOnChange(TZelXmlChangeEvent Handler) {
  if (!Handler && !ext_) return;
  Ext(VZelXMLNode_advanced::fOnChange).OnChange = std::move(Handler);
}

void VZelXmlNode::NotifyChange(VZelXmlNode* Changed) {
  for (VZelXmlNode* n = this; n; n = n->parent_) {
    n->Use(VZelXMLNode_advanced::fOnChange);
    if (n->ext_ && n->ext_->OnChange) n->ext_->OnChange(n, Changed);
  }
}

VZelXmlNode* VZelXmlNode::FindChild(const std::string& Name) const {
  for (int i = 0; i < ChildCount(); ++i) {
    VZelXmlNode* c = Child(i);
    if (SameNameCI(c->GetName(), Name)) return c;
  }
  return nullptr;
}

VZelXmlNode* VZelXmlNode::FindPath(const std::string& Path, bool Create) {
  VZelXmlNode* node = this;
  std::size_t p = 0;
  while (p <= Path.size()) {
    std::size_t sep = Path.find_first_of("/\\", p);
    if (sep == std::string::npos) sep = Path.size();
    // A quoted literal stands for its text; anything else (a name with attribute text
    // holding quoted values among it) is taken as it is.
    const std::string raw = Path.substr(p, sep - p);
    const std::string component = !raw.empty() && (raw[0] == '"' || raw[0] == '#') ? UnquoteLiteral(raw) : raw;
    p = sep + 1;
    if (component.empty()) continue;
    VZelXmlNode* next = nullptr;
    if (NameTokenLength(component) == component.size()) {
      next = node->FindChild(component);
    } else {
      // A name with attributes: the first child of that name that has them all. A
      // component no element could carry finds nothing, and cannot be made.
      std::unique_ptr<VZelXmlNode> made;
      try {
        made = std::make_unique<VZelXmlNode>(component);
      } catch (const std::invalid_argument&) {
        if (Create) throw;
        return nullptr;
      }
      const VZelXmlNode& probe = *made;
      for (int i = 0; i < node->ChildCount() && !next; ++i) {
        VZelXmlNode* c = node->Child(i);
        if (SameNameCI(c->GetName(), probe.GetName()) && probe.AttributesFoundIn(*c)) next = c;
      }
    }
    if (!next) {
      if (!Create) return nullptr;
      next = node->AddChild(component);
    }
    node = next;
  }
  return node;
}

bool VZelXmlNode::NextAttribute(std::size_t& i, AttrSpan& Span) const {
  const std::string& t = tagText_;
  auto isSep = [](char c) { return c == ' ' || c == '\r' || c == '\n' || c == '/'; };
  while (i < t.size() && isSep(t[i])) ++i;
  if (i >= t.size()) return false;
  AttrSpan s;
  s.nameBegin = i;
  while (i < t.size() && t[i] != '=' && !isSep(t[i])) ++i;
  s.nameEnd = i;
  s.valueBegin = s.valueEnd = i;
  if (i < t.size() && t[i] == '=') {
    ++i;
    s.valueBegin = i;
    if (i < t.size() && t[i] == '"') {
      s.quoted = true;
      std::size_t close = t.find('"', i + 1);
      i = (close == std::string::npos) ? t.size() : close + 1;
    } else {
      while (i < t.size() && !isSep(t[i]) && t[i] != '>') ++i;
    }
    s.valueEnd = i;
  }
  Span = s;
  return true;
}

bool VZelXmlNode::FindAttribute(const std::string& Name, AttrSpan& Span) const {
  // Past the name and the blank, comma or tab that ends it.
  std::size_t i = static_cast<std::size_t>(nameLength_) + 1;
  AttrSpan s;
  while (NextAttribute(i, s))
    if (SameNameCI(tagText_.substr(s.nameBegin, s.nameEnd - s.nameBegin), Name)) {
      Span = s;
      return true;
    }
  return false;
}

std::string VZelXmlNode::AttributeValue(const AttrSpan& Span) const {
  std::string raw = tagText_.substr(Span.valueBegin, Span.valueEnd - Span.valueBegin);
  if (!Span.quoted) return raw;
  raw.erase(0, 1);
  if (!raw.empty() && raw.back() == '"') raw.pop_back();
  return VZelLanguage::WideToStr(DecodeXmlText(raw), -1);
}

bool VZelXmlNode::GetAttribute(const std::string& Name, std::string& Value) const {
  AttrSpan s;
  Value.clear();
  if (!FindAttribute(Name, s)) return false;
  Value = AttributeValue(s);
  return true;
}

bool VZelXmlNode::AttributesFoundIn(const VZelXmlNode& Node) const {
  // Past the name and the blank, comma or tab that ends it.
  std::size_t i = static_cast<std::size_t>(nameLength_) + 1;
  AttrSpan s;
  std::string value;
  while (NextAttribute(i, s))
    if (!Node.GetAttribute(tagText_.substr(s.nameBegin, s.nameEnd - s.nameBegin), value) ||
        value != AttributeValue(s))
      return false;
  return true;
}

void VZelXmlNode::SetAttribute(const std::string& Name, const std::string& Value) {
  const std::string quoted = "\"" + EncodeXmlText(VZelLanguage::StrToWide(Value, -1)) + "\"";
  AttrSpan s;
  if (!FindAttribute(Name, s)) {
    tagText_ += " " + Name + "=" + quoted;
    return;
  }
  if (s.valueBegin == s.nameEnd)  // a bare name gets its value
    tagText_.replace(s.nameEnd, 0, "=" + quoted);
  else
    tagText_.replace(s.valueBegin, s.valueEnd - s.valueBegin, quoted);
}

// ---------------------------------------------------------------------------------

void VZelXmlNode::Write(std::string& Out, int Level) const {
  const std::string indent(static_cast<std::size_t>(Level) * 2, ' ');
  const std::string text = GetRawText();
  Out += indent;
  Out += '<';
  Out += tagText_;
  if (ChildCount() == 0) {
    if (!text.empty()) {
      Out += '>' + text + "</" + GetName() + ">\r\n";
    } else if (IsComment()) {
      Out += ">\r\n";
    } else {
      Out += "/>\r\n";
    }
    return;
  }
  Out += ">\r\n";
  if (!text.empty()) Out += indent + text;
  for (int i = 0; i < ChildCount(); ++i) Child(i)->Write(Out, Level + 1);
  Out += indent + "</" + GetName() + ">\r\n";
}

std::string VZelXmlNode::SaveToString() const {
  std::string out;
  const std::string decl = GetDeclaration();
  if (!decl.empty()) {
    if (GetBOM()) out += "\xEF\xBB\xBF";
    out += "<?xml" + DeclarationInXmlOrder(decl) + ">\r\n";
  }
  Write(out, 0);
  return out;
}

void VZelXmlNode::SaveToStream(TZelFileStream& Stream) const { Stream.WriteBuffer(SaveToString()); }

bool VZelXmlNode::SaveToFile(const std::string& FileName, bool PrivateMode) const {
  return os::WriteFileAtomic(FileName, SaveToString(), PrivateMode);
}
