// A small XML tree for the configuration file. Each node keeps its start tag as raw
// text (the name, then the attributes as they were read), so a file read and written
// again keeps its attributes, comments and declaration byte for byte. Element text is
// kept encoded as in the file (UTF-8 with XML character references) and converted to
// and from the current language's 8-bit code page only by GetText and SetText.
//
// It reads the subset of XML its own files use: a declaration first, comments and
// document-type tags before the root (kept with the declaration), elements with
// attributes in double quotes, comments and text inside elements. Only double quotes
// delimit attribute values. What it cannot read raises VZelXmlException with the byte
// offset of the failure: the number of bytes consumed up to and including the byte
// that broke the rule (the whole input when it ends too early), except that a first
// tag that is not a declaration reports offset 0.
//
// The declaration is written as it was read, except that its items are put in the
// order XML requires (version, encoding, standalone) when they are not.
//
// Writing puts each node on a line of its own, indented by two blanks per level,
// lines ended by CR LF. A node with both text and children writes its text on the
// line of its first child (after the node's own indentation); reading it back trims
// the text again.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "base/pointer_list.h"

class TZelFileStream;

class VZelXmlException : public std::runtime_error {
 public:
  explicit VZelXmlException(std::int64_t Offset);
  std::int64_t Offset() const { return offset_; }

 private:
  std::int64_t offset_;
};

class VZelXmlNode;
using TZelXmlChangeEvent = std::function<void(VZelXmlNode* Node, VZelXmlNode* Changed)>;

// Reading options.
enum : std::uint32_t {
  xoPreserveWhitespace = 1,  // keep CR, LF and surrounding blanks of element text runs
};

// The less used parts of a node, made on first use of any of them. Each use of a
// field through the node's accessors is counted (up to 2,000,000,000); the counts
// serve diagnostics only.
struct VZelXMLNode_advanced {
  enum Field { fDeclaration, fBOM, fText, fSecondFlag, fOnChange, FieldCount };
  static constexpr std::uint32_t kMaxUses = 2000000000;

  std::string Declaration;  // after "<?xml", with the final '?' (and any kept tags)
  bool BOM = false;
  std::string Text;  // element text, encoded as in the file
  bool SecondFlag = false;
  TZelXmlChangeEvent OnChange;
  std::uint32_t Uses[FieldCount] = {};

  void Use(Field F) {
    if (Uses[F] < kMaxUses) ++Uses[F];
  }
};

class VZelXmlNode {
 public:
  // A node whose tag text is Name: the name is its first token (ending at a blank,
  // comma or tab), anything after it stays as attribute text ("item id=\"1\" on").
  // Raises std::invalid_argument, saying why, for a tag the reader could not take
  // back: a name that is empty, begins with '!' or '?', or holds a control character,
  // '/', '"', '<' or '>'; attribute text with a '>' or '/' outside a quoted value, a
  // value not closed, a quoted value not followed by a separator, or a '=' with no
  // value.
  explicit VZelXmlNode(const std::string& Name);
  ~VZelXmlNode();  // frees the subtree
  VZelXmlNode(const VZelXmlNode&) = delete;
  VZelXmlNode& operator=(const VZelXmlNode&) = delete;

  // A new root with the declaration ` version="1.0" encoding="UTF-8" standalone="yes"?`.
  static std::unique_ptr<VZelXmlNode> CreateDocument(const std::string& Name);
  // Parses the file (opened for reading, sharing reading). VZelXmlException on a parse
  // error; the file stream's errors when the file cannot be opened.
  static std::unique_ptr<VZelXmlNode> LoadFromFile(const std::string& FileName, std::uint32_t Options = 0);
  // Parses bytes held in memory.
  static std::unique_ptr<VZelXmlNode> LoadFromString(const std::string& Bytes, std::uint32_t Options = 0);

  // Writes the tree to a temporary file beside FileName and renames it over FileName,
  // so a failed write leaves the old file; mode 0600 with PrivateMode. False on failure.
  bool SaveToFile(const std::string& FileName, bool PrivateMode = false) const;
  // The bytes SaveToFile writes.
  std::string SaveToString() const;
  // Appends them to Stream; the stream's errors pass on.
  void SaveToStream(TZelFileStream& Stream) const;

  // ---- name and tag ----
  std::string GetName() const { return tagText_.substr(0, nameLength_); }
  std::string GetNameUpper() const;
  // Replaces the name part of the tag text; the attributes stay. Raises
  // std::invalid_argument for a name that would not read back as itself: empty,
  // beginning with '!' or '?', or holding a blank, control character, ',', '/', '"',
  // '<' or '>'. (AddChild, CreateDocument and FindPath with Create take a name with
  // attribute text, as the constructor does.)
  void SetName(const std::string& Name);
  const std::string& TagText() const { return tagText_; }
  bool IsComment() const;

  // ---- document ----
  std::string GetDeclaration() const;
  void SetDeclaration(const std::string& Declaration);
  bool GetBOM() const;
  void SetBOM(bool BOM);
  // The extension's second flag (false until set); nothing in the tree reads it.
  bool GetSecondFlag() const;
  void SetSecondFlag(bool Value);
  // How often a field of the extension was used (0 without the extension).
  std::uint32_t Uses(VZelXMLNode_advanced::Field F) const { return ext_ ? ext_->Uses[F] : 0; }

  // ---- text ----
  // The element text decoded to the current language's code page; empty without text.
  void GetText(std::string& Text) const;
  std::string GetText() const;
  // Encodes Text (current code page) for the file. An empty text on a node without
  // extension creates nothing. Raises when the text does not survive the conversion.
  void SetText(const std::string& Text);
  // The text as stored (encoded).
  std::string GetRawText() const;

  // ---- children ----
  int ChildCount() const { return children_ ? children_->Count() : 0; }
  VZelXmlNode* Child(int Index) const;  // raises EListError out of range
  VZelXmlNode* Parent() const { return parent_; }
  // Appends a new child named Name and returns it.
  VZelXmlNode* AddChild(const std::string& Name);
  // Takes ownership of Node (which must have no parent) and inserts it at Index.
  void InsertChild(int Index, VZelXmlNode* Node);
  // The node reached by Path's components (separated by '/' or '\', each a quoted
  // literal, beginning with '"' or '#', or a plain name, matched case-insensitively against the children's names);
  // the first component names a child of this node. A component with attribute text
  // after its name ("item id=1") matches only a child that has each of those
  // attributes with the same value. Missing components are appended when Create is
  // set; otherwise the result is none. Empty components are skipped.
  VZelXmlNode* FindPath(const std::string& Path, bool Create);
  VZelXmlNode* FindChild(const std::string& Name) const;

  // ---- attributes (inside the tag text) ----
  // Found: true and Value is empty for a bare name, the value as written for an
  // unquoted one, the decoded text (current code page) for a quoted one.
  bool GetAttribute(const std::string& Name, std::string& Value) const;
  // Replaces the value in place (as a quoted value) or appends ` Name="Value"`.
  void SetAttribute(const std::string& Name, const std::string& Value);

  // Called with the changed node after a name change or a child insertion, on the node
  // and then on every ancestor that has one.
  void SetOnChange(TZelXmlChangeEvent Handler);

 private:
  friend class ZelXmlReader;
  struct Unchecked {};
  VZelXmlNode(Unchecked, const std::string& Tag);  // the reader's nodes
  VZelXMLNode_advanced& Ext(VZelXMLNode_advanced::Field F);
  void Use(VZelXMLNode_advanced::Field F) const {
    if (ext_) ext_->Use(F);
  }
  // True when Node has every attribute of this node's tag with the same value.
  bool AttributesFoundIn(const VZelXmlNode& Node) const;
  void NotifyChange(VZelXmlNode* Changed);
  void SetTagFromRaw(const std::string& TagText);  // the reader's name and attribute rule
  struct AttrSpan {
    std::size_t nameBegin = 0, nameEnd = 0;   // in tagText_
    std::size_t valueBegin = 0, valueEnd = 0; // the value with its quotes; equal when bare
    bool quoted = false;
  };
  bool FindAttribute(const std::string& Name, AttrSpan& Span) const;
  // The attribute that starts at or after i; false when there is none.
  bool NextAttribute(std::size_t& i, AttrSpan& Span) const;
  std::string AttributeValue(const AttrSpan& Span) const;
  void Write(std::string& Out, int Level) const;

  std::string tagText_;
  std::int32_t nameLength_ = 0;
  VZelList* children_ = nullptr;
  VZelXmlNode* parent_ = nullptr;
  VZelXMLNode_advanced* ext_ = nullptr;
};
