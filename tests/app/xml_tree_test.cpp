/*
 * Tests for VZelXmlNode: reading XML text into a node tree, writing it back, and editing nodes
 * through paths, names, attributes and text. Most tests parse a string, check the tree through
 * accessors such as FindPath, GetText and GetAttribute, then require that SaveToString reproduces
 * the input, or that a second parse and save gives the same output. Rejected input must raise
 * VZelXmlException carrying the byte offset of the failure. Tag text that could not be read back
 * must be refused with std::invalid_argument. Further tests cover change notices sent up the
 * ancestor chain, use counts kept by the node's extension, and saving to and loading from files.
 */
#include "app/xml_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/file.h"
#include "platform/os/temp_dir.h"

namespace {

// Returns the root element of the parsed string. The caller owns it, and any parse failure
// propagates as VZelXmlException.
std::unique_ptr<VZelXmlNode> Parse(const std::string& s) { return VZelXmlNode::LoadFromString(s); }

// Holds a leading three-byte mark, CRLF line ends, comments and a DOCTYPE before the root, an
// unquoted attribute value, a blank before '>', a self-closed element, and entity and numeric
// character references. Every one of these must come out of SaveToString unchanged.
const std::string kFile =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<!-- written by hand -->\r\n"
    "<!DOCTYPE Configuration>\r\n"
    "<Configuration owner=\"op &amp; co\" rev=3 >\r\n"
    "  <!-- the modem -->\r\n"
    "  <Config>\r\n"
    "    <modem_port>/dev/ttyUSB0</modem_port>\r\n"
    "    <modem_pin note=\"keep\"/>\r\n"
    "    <recv_file>p&#197;&#161;&lt;&amp;</recv_file>\r\n"
    "  </Config>\r\n"
    "  <Counters>\r\n"
    "    <sent>12</sent>\r\n"
    "  </Counters>\r\n"
    "</Configuration>\r\n";

TEST(XmlTree, FileWithBomCommentsAndAttributesRoundTripsByteForByte) {
  auto root = Parse(kFile);
  EXPECT_TRUE(root->GetBOM());
  EXPECT_EQ(root->GetName(), "Configuration");
  // The three children are the comment, Config and Counters, so comments count as children and
  // take part in indexing.
  EXPECT_EQ(root->ChildCount(), 3);
  EXPECT_TRUE(root->Child(0)->IsComment());
  EXPECT_EQ(root->FindPath("Config/modem_port", false)->GetText(), "/dev/ttyUSB0");
  EXPECT_EQ(root->SaveToString(), kFile);

  // Without the mark in, none out.
  auto plain = Parse(kFile.substr(3));
  // substr(3) drops exactly the three mark bytes; GetBOM then reports false and the output starts
  // with the declaration.
  EXPECT_FALSE(plain->GetBOM());
  EXPECT_EQ(plain->SaveToString(), kFile.substr(3));
}

TEST(XmlTree, NewDocumentIsWrittenIndentedWithCrLf) {
  auto doc = VZelXmlNode::CreateDocument("Configuration");
  doc->AddChild("Config")->AddChild("log_on")->SetText("1");
  doc->AddChild("Options");
  // A document built in memory gets a full declaration, two-space indentation per level, CRLF line
  // ends, and <name/> for an element with neither text nor children.
  EXPECT_EQ(doc->SaveToString(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
            "<Configuration>\r\n"
            "  <Config>\r\n"
            "    <log_on>1</log_on>\r\n"
            "  </Config>\r\n"
            "  <Options/>\r\n"
            "</Configuration>\r\n");
}

// XML wants the declaration's items in the order version, encoding, standalone; a file
// that has them in another order (as earlier versions wrote it) is written so, with its
// quotes, its other tags before the root and its mark. One in order stays as it stands.
TEST(XmlTree, TheDeclarationIsWrittenInTheOrderXmlRequires) {
  const std::string body = "<Configuration>\r\n  <Config/>\r\n</Configuration>\r\n";
  const std::string inOrder = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
  struct Case {
    std::string read, written;
  };
  const std::vector<Case> cases = {
      {"<?xml version=\"1.0\" standalone=\"yes\" encoding=\"UTF-8\"?>\r\n", inOrder},
      {"<?xml standalone=\"yes\" encoding=\"UTF-8\" version=\"1.0\"?>\r\n", inOrder},
      {"<?xml  standalone='no'\r\n version = \"1.0\"   ?>\r\n", "<?xml version=\"1.0\" standalone='no'?>\r\n"},
      {"<?xml encoding=\"UTF-8\" version=\"1.0\"?>\r\n<!-- kept -->\r\n",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- kept -->\r\n"},
      {"\xEF\xBB\xBF<?xml standalone=\"yes\" version=\"1.0\"?>\r\n", "\xEF\xBB\xBF<?xml version=\"1.0\" standalone=\"yes\"?>\r\n"},
      {"<?xml version = '1.0'  encoding=\"UTF-8\"?>\r\n", "<?xml version = '1.0'  encoding=\"UTF-8\"?>\r\n"},
      {"<?xml?>\r\n", "<?xml?>\r\n"},
  };
  // Each case is the declaration alone followed by the same body, so any difference in the output
  // can only come from how the declaration is rewritten. The streamed c.read names the failing
  // case.
  for (const Case& c : cases) EXPECT_EQ(Parse(c.read + body)->SaveToString(), c.written + body) << c.read;
}

struct Rejected {
  const char* name;
  std::string input;
  std::int64_t offset;
};

TEST(XmlTree, RejectedInputsReportTheOffsetOfTheFailure) {
  // Expected offsets count from the start of the input, so every case after the first few includes
  // these 7 bytes.
  const std::string decl = "<?xml?>";  // 7 bytes
  // Each case gives the exact byte offset the exception must report. Several failures are reported
  // at or past the end of the offending construct, not at its first byte.
  const Rejected cases[] = {
      {"empty input", "", 0},
      {"byte before the first tag", " \r\nx<?xml?><a/>", 4},
      {"no declaration", "<a></a>", 0},
      {"declaration without final ?", "<?xml version=\"1\"><a/>", 0},
      {"end tag of another element", decl + "<a></b>", 14},
      {"unquoted value runs to the end of the tag", decl + "<a x=1></a>", 14},
      {"closed quote followed by a name", decl + "<a x=\"1\"y=\"2\"></a>", 21},
      {"something after a slash", decl + "<a x/y></a>", 14},
      {"attributes after the comma ending the name checked as written back", decl + "<a,=b =\"1\"c/>", 20},
      {"tag ends after =", decl + "<a x=></a>", 13},
      {"empty tag", decl + "<a><></a>", 12},
      {"end of data inside a quoted value", decl + "<a x=\"1></a>", 19},
      {"end of data inside an element", decl + "<a>text", 14},
      {"nothing but comments", decl + "<!-- c -->", 17},
      {"comment without its end", decl + "<a><!-- c ></a>", 22},
      {"element without a name", decl + "< >x</>", 10},
      {"element name holding a quote", decl + "<=\" \">x</>", 13},
  };
  for (const auto& c : cases) {
    try {
      Parse(c.input);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const VZelXmlException& e) {
      EXPECT_EQ(e.Offset(), c.offset) << c.name;
      // The message holds the offset in decimal and again in hexadecimal after '$'. For example,
      // offset 20 must read "XML parsing error at byte 20 ($14)".
      EXPECT_EQ(std::string(e.what()),
                "XML parsing error at byte " + std::to_string(c.offset) + " ($" +
                    [&] {
                      char h[16];
                      snprintf(h, sizeof h, "%llX", static_cast<unsigned long long>(c.offset));
                      return std::string(h);
                    }() + ")")
          << c.name;
    }
  }
  std::string deep = decl;
  // Opens 1100 nested elements and never closes any of them. Parsing has to end in
  // VZelXmlException.
  for (int i = 0; i < 1100; ++i) deep += "<a>";
  EXPECT_THROW(Parse(deep), VZelXmlException);
}

TEST(XmlTree, CommentsEndAtTheirClosingMarkOnly) {
  // "->" inside a comment must not end it; only "-->" does. The second comment sits inside an
  // element's text.
  const std::string in =
      "<?xml?>\r\n<!-- a -> b -->\r\n<Config>\r\n"
      "  <modem_port>/dev/ttyUSB0<!-- was COM1 -> changed --></modem_port>\r\n</Config>\r\n";
  auto root = Parse(in);
  VZelXmlNode* port = root->FindPath("modem_port", false);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->GetText(), "/dev/ttyUSB0");
  ASSERT_EQ(port->ChildCount(), 1);
  // The comment becomes the element's only child, and TagText keeps everything between '<' and
  // '>'. GetText excludes it.
  EXPECT_EQ(port->Child(0)->TagText(), "!-- was COM1 -> changed --");
  const std::string out = root->SaveToString();
  EXPECT_NE(out.find("<!-- a -> b -->"), std::string::npos) << out;
  // Reading the saved output again and saving must be stable.
  EXPECT_EQ(Parse(out)->SaveToString(), out);
}

TEST(XmlTree, AcceptedEdgeForms) {
  const std::string decl = "<?xml?>";
  // A slash alone closes any element; end tags compare without case.
  EXPECT_NO_THROW(Parse(decl + "<a><b></></A>"));
  // An unquoted value followed by a blank; a bare name at the end.
  auto n = Parse(decl + "<a x=1 checked></a>");
  std::string v;
  // Attribute names match without regard to case. A bare name reads as present with an empty
  // value, and a missing name returns false.
  EXPECT_TRUE(n->GetAttribute("X", v));
  EXPECT_EQ(v, "1");
  EXPECT_TRUE(n->GetAttribute("checked", v));
  EXPECT_EQ(v, "");
  EXPECT_FALSE(n->GetAttribute("other", v));
  // Only double quotes delimit values: the '>' inside single quotes ends the tag.
  auto q = Parse(decl + "<a x='1 >2'</a>");
  // The tag ends at the first '>', which here falls inside the single quotes. The rest of the
  // text, up to "</a>", becomes the element's text.
  EXPECT_EQ(q->TagText(), "a x='1 ");
  EXPECT_EQ(q->GetText(), "2'");
  // A tab or a comma after the name becomes one blank in the kept tag text, and every
  // attribute after it stays, also through writing and reading again.
  for (const char* tag : {"<a\tx=\"1\" y=2 z/>", "<a,x=\"1\" y=2 z/>"}) {
    auto t = Parse(decl + tag);
    EXPECT_EQ(t->TagText(), "a x=\"1\" y=2 z") << tag;
    EXPECT_TRUE(t->GetAttribute("x", v));
    EXPECT_EQ(v, "1");
    const std::string out = t->SaveToString();
    // After the tab or comma is turned into a blank, the saved form must read back to identical
    // output.
    EXPECT_EQ(Parse(out)->SaveToString(), out);
  }
}

TEST(XmlTree, TextSurvivesEncodingAndRunsIntoTheFirstChild) {
  auto doc = VZelXmlNode::CreateDocument("r");
  VZelXmlNode* node = doc->AddChild("t");
  const std::string awkward = "a&b<c>d\"e\x01" "f";
  node->SetText(awkward);
  // SetText stores the encoded form: &, <, > and " become entities, and the 0x01 control byte
  // becomes a three-byte sequence. GetText undoes all of this.
  EXPECT_EQ(node->GetRawText(), "a&amp;b&lt;c&gt;d&quot;e\xE2\x90\x81" "f");
  EXPECT_EQ(node->GetText(), awkward);

  // An empty text on a fresh node makes nothing: it is still written as <e/>.
  doc->AddChild("e")->SetText("");
  // Text and children: the text stands on the first child's line, and reads back.
  VZelXmlNode* mixed = doc->AddChild("m");
  mixed->SetText("hello");
  mixed->AddChild("c")->SetText("x");
  const std::string out = doc->SaveToString();
  EXPECT_NE(out.find("  <e/>\r\n"), std::string::npos);
  // The mixed node's text is written directly after the indentation of the first child's line,
  // with the child's own indentation following it. The child's line has no line break before it.
  EXPECT_NE(out.find("  <m>\r\n  hello    <c>x</c>\r\n  </m>\r\n"), std::string::npos) << out;
  auto back = Parse(out);
  EXPECT_EQ(back->FindPath("t", false)->GetText(), awkward);
  EXPECT_EQ(back->FindPath("m", false)->GetText(), "hello");
  // The text of the mixed node reads back and the whole document saves identically, so this layout
  // round-trips.
  EXPECT_EQ(back->SaveToString(), out);
}

// The reader trims the blanks around a text run; blanks of the value's own at its ends
// are written so that they read back.
TEST(XmlTree, BlanksAtTheEndsOfATextReadBack) {
  // Covers leading, trailing, both-sided and all-blank text, plus an inner blank that the reader's
  // trimming would not touch.
  for (const std::string text : {" lead", "trail  ", " both ", "   ", "in side"}) {
    SCOPED_TRACE("[" + text + "]");
    auto doc = VZelXmlNode::CreateDocument("r");
    doc->AddChild("t")->SetText(text);
    const std::string out = doc->SaveToString();
    EXPECT_EQ(Parse(out)->FindPath("t", false)->GetText(), text) << out;
  }
}

TEST(XmlTree, PathsIgnoreCaseAndCreateMissingLevels) {
  auto doc = VZelXmlNode::CreateDocument("Configuration");
  // With false, a missing level yields nullptr and nothing is added. With true, each missing level
  // is created, so Config and log_on both appear.
  EXPECT_EQ(doc->FindPath("Config\\log_on", false), nullptr);
  VZelXmlNode* made = doc->FindPath("Config\\log_on", true);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetName(), "log_on");
  EXPECT_EQ(made->Parent()->GetName(), "Config");
  // Lookup ignores case, accepts '/' and '\' alike, and skips empty components from doubled or
  // trailing separators.
  for (const char* p : {"config/LOG_ON", "CONFIG\\log_on", "Config//log_on/"})
    EXPECT_EQ(doc->FindPath(p, false), made) << p;
  // Creating a path that already exists returns the existing node; the root still has one child.
  EXPECT_EQ(doc->FindPath("config\\log_on", true), made);  // nothing new
  EXPECT_EQ(doc->ChildCount(), 1);
}

TEST(XmlTree, AttributesAreReadAndWrittenInsideTheTag) {
  auto n = Parse("<?xml?><a one=\"x &amp; y\" two=2 three/>");
  std::string v;
  EXPECT_TRUE(n->GetAttribute("ONE", v));
  EXPECT_EQ(v, "x & y");
  n->SetAttribute("two", "<2>");
  n->SetAttribute("three", "3");
  n->SetAttribute("four", "4");
  // SetAttribute replaces a value in place, gives a bare name a value, and appends new names at
  // the end of the tag. Every value it writes is double-quoted and entity-encoded.
  EXPECT_EQ(n->TagText(), "a one=\"x &amp; y\" two=\"&lt;2&gt;\" three=\"3\" four=\"4\"");
  EXPECT_TRUE(n->GetAttribute("two", v));
  EXPECT_EQ(v, "<2>");
  n->SetName("renamed");
  // SetName replaces only the name and keeps the attribute text behind it.
  EXPECT_EQ(n->TagText(), "renamed one=\"x &amp; y\" two=\"&lt;2&gt;\" three=\"3\" four=\"4\"");
  EXPECT_EQ(n->GetName(), "renamed");
}

TEST(XmlTree, NamesThatWouldNotReadBackAreRefused) {
  auto doc = VZelXmlNode::CreateDocument("r");
  VZelXmlNode* a = doc->AddChild("a");
  for (const char* name : {"", "a b", "a,b", "a/b", "/", "a\"b", "<b", "b>", "!--b", "?b", "a\tb", "a\nb"})
    EXPECT_THROW(a->SetName(name), std::invalid_argument) << name;
  EXPECT_EQ(a->GetName(), "a");
}

// A name may be followed by attribute text; only a tag the reader could not take back
// is refused, with the reason.
TEST(XmlTree, TagsWithAttributesAreTakenUnlessTheyWouldNotReadBack) {
  // Each pair is a tag and a fragment its error message must contain. Every message must also
  // contain "cannot be written".
  const std::pair<const char*, const char*> refused[] = {
      {"", "no name"},
      {"!--b", "begins with '!' or '?'"},
      {"?b x=1", "begins with '!' or '?'"},
      {"a/b", "a name holding"},
      {"a\"b", "a name holding"},
      {"<b", "a name holding"},
      {"b> x", "a name holding"},
      {"a\nb", "a name holding"},
      {"a b>c", "'>' outside a quoted value"},
      {"a b=1 />", "'>' outside a quoted value"},
      {"a b=", "'=' without a value"},
      {"a b=\"x", "not closed"},
      {"a b=\"x\"c", "not followed by a blank"},
      {"a b=1/", "'/' outside a quoted value"},
      {"a b/", "'/' outside a quoted value"},
      {"a b/ c", "'/' that does not end the tag"},
      {"a b=x", "unquoted value at the end"},
  };
  auto doc = VZelXmlNode::CreateDocument("r");
  for (const auto& [tag, why] : refused) {
    for (int how = 0; how < 3; ++how) {
      try {
        // The constructor alone has to throw; the node is never used.
        if (how == 0) VZelXmlNode node(tag);
        if (how == 1) doc->AddChild(tag);
        if (how == 2) VZelXmlNode::CreateDocument(tag);
        ADD_FAILURE() << "taken: " << tag;
      } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << tag << ": " << e.what();
        EXPECT_NE(std::string(e.what()).find("cannot be written"), std::string::npos) << e.what();
      }
    }
  }
  // A refused AddChild must not leave a child behind.
  EXPECT_EQ(doc->ChildCount(), 0);

  // What is taken is written, read and written again unchanged (a comma or tab after
  // the name reads back as a blank), its attributes readable.
  const char* taken[] = {"item id=\"1\" on", "a,b=\"1\"", "x\tk=\"v\"", "row n=1\r\nm=\"a > b / c\"",
                         "e  sp=\"\" ", "a.b", "ns:x", "_1", "x-y", "a=b"};
  // Each accepted tag gets an attribute holding a quote, a slash and a '>'. That value must
  // survive saving because SetAttribute encodes it.
  for (const char* tag : taken) doc->AddChild(tag)->SetAttribute("v", "\" / >");
  // Closing-tag text inside a text value must be encoded, or the next parse would end the element
  // early.
  doc->Child(0)->SetText("t</a>");
  const std::string out = doc->SaveToString();
  auto back = Parse(out);
  // The first read may turn a comma or tab into a blank; from then on, saving and reading must be
  // stable.
  EXPECT_EQ(Parse(back->SaveToString())->SaveToString(), back->SaveToString());
  ASSERT_EQ(back->ChildCount(), doc->ChildCount());
  std::string v;
  for (int i = 0; i < doc->ChildCount(); ++i) {
    EXPECT_EQ(back->Child(i)->GetName(), doc->Child(i)->GetName()) << i;
    EXPECT_TRUE(back->Child(i)->GetAttribute("v", v)) << i;
    EXPECT_EQ(v, "\" / >") << i;
  }
  EXPECT_TRUE(back->Child(0)->GetAttribute("id", v));
  EXPECT_EQ(v, "1");
  EXPECT_TRUE(back->Child(0)->GetAttribute("on", v));
  EXPECT_TRUE(back->Child(1)->GetAttribute("b", v));
  EXPECT_EQ(v, "1");
  EXPECT_TRUE(back->Child(3)->GetAttribute("m", v));
  EXPECT_EQ(v, "a > b / c");
}

// A path component with attributes finds the child that has them, and creates one
// only when none has.
TEST(XmlTree, PathComponentsWithAttributesMatchThem) {
  auto doc = VZelXmlNode::CreateDocument("r");
  // Unquoted and quoted attribute values in a path component both match. The new item is created
  // with both attributes.
  VZelXmlNode* one = doc->FindPath("list/item id=1 kind=\"a b\"", true);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->GetName(), "item");
  EXPECT_EQ(doc->FindPath("list/ITEM id=\"1\"", true), one);
  EXPECT_EQ(doc->FindPath("list/item kind=\"a b\"", false), one);
  // A component with attributes matches only a child that has all of them with equal values.
  EXPECT_EQ(doc->FindPath("list/item id=\"2\"", false), nullptr);
  VZelXmlNode* two = doc->FindPath("list/item id=\"2\"", true);
  EXPECT_NE(two, one);
  // Without attributes, the first item with that name is taken.
  EXPECT_EQ(doc->FindPath("list/item", false), one);
  EXPECT_EQ(doc->FindPath("list", false)->ChildCount(), 2);
  EXPECT_EQ(doc->FindPath("list/item id=", false), nullptr);
  // An attribute without a value matches nothing when looking up, and raises std::invalid_argument
  // when asked to create.
  EXPECT_THROW(doc->FindPath("list/item id=", true), std::invalid_argument);
}

// The extension keeps a second flag and counts the uses of each of its fields, each
// count stopping at 2,000,000,000.
TEST(XmlTree, ExtensionKeepsItsSecondFlagAndCountsUses) {
  using A = VZelXMLNode_advanced;
  VZelXmlNode node("n");
  EXPECT_FALSE(node.GetSecondFlag());
  // Setting false when no extension exists creates none and counts no use.
  node.SetSecondFlag(false);  // nothing to keep: no extension yet
  EXPECT_EQ(node.Uses(A::fSecondFlag), 0u);
  node.SetSecondFlag(true);
  EXPECT_TRUE(node.GetSecondFlag());
  // The set and the following get each count as one use, making 2.
  EXPECT_EQ(node.Uses(A::fSecondFlag), 2u);
  node.SetText("x");
  EXPECT_EQ(node.GetText(), "x");
  // Likewise SetText plus GetText count 2 uses of the text field. Fields that were never touched
  // stay at 0.
  EXPECT_EQ(node.Uses(A::fText), 2u);
  EXPECT_EQ(node.Uses(A::fDeclaration), 0u);

  A ext;
  EXPECT_FALSE(ext.SecondFlag);
  ext.Uses[A::fText] = A::kMaxUses - 1;
  ext.Use(A::fText);
  ext.Use(A::fText);
  // Starting one below kMaxUses, the first Use reaches the cap and the second leaves the count
  // there, at 2,000,000,000.
  EXPECT_EQ(ext.Uses[A::fText], 2000000000u);
}

TEST(XmlTree, ChangesAreToldToTheNodeAndItsAncestors) {
  auto doc = VZelXmlNode::CreateDocument("r");
  VZelXmlNode* a = doc->AddChild("a");
  std::vector<std::pair<VZelXmlNode*, VZelXmlNode*>> seen;
  doc->SetOnChange([&](VZelXmlNode* n, VZelXmlNode* c) { seen.emplace_back(n, c); });
  a->SetOnChange([&](VZelXmlNode* n, VZelXmlNode* c) { seen.emplace_back(n, c); });
  VZelXmlNode* b = a->AddChild("b");
  a->SetName("aa");
  using P = std::pair<VZelXmlNode*, VZelXmlNode*>;
  // Each change is reported to the changed node first and then to its ancestors, with the changed
  // node as the second argument. AddChild reports the new child, and SetName reports the renamed
  // node itself.
  EXPECT_EQ(seen, (std::vector<P>{{a, b}, {doc.get(), b}, {a, a}, {doc.get(), a}}));
}

TEST(XmlTree, FilesAreReplacedWholeAndPrivateWhenAsked) {
  TempDir dir;
  const std::string path = dir / "configuration.xml";
  auto doc = VZelXmlNode::CreateDocument("Configuration");
  doc->FindPath("Config\\modem_pin", true)->SetText("1234");
  // The second argument asks for a private file, which must end up with mode 0600 and no group or
  // other bits.
  ASSERT_TRUE(doc->SaveToFile(path, true));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto back = VZelXmlNode::LoadFromFile(path);
  EXPECT_EQ(back->FindPath("config/modem_pin", false)->GetText(), "1234");
  // The directory must hold only the target file afterwards, so the file is replaced whole and no
  // temporary file remains.
  EXPECT_EQ(os::ListFiles(dir.Path(), ""), std::vector<std::string>{"configuration.xml"});  // no temp left
  // An unreachable directory makes SaveToFile return false rather than throw, while a missing file
  // makes LoadFromFile throw.
  EXPECT_FALSE(doc->SaveToFile(dir / "missing/folder/x.xml"));
  EXPECT_ANY_THROW(VZelXmlNode::LoadFromFile(dir / "nothing.xml"));
}

}  // namespace
