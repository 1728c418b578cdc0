/*
 * Tests TStringList through its public calls: editing that carries each line's object and tag
 * along, text split at any line break and joined with CR LF, name=value lookups, sorted insertion
 * under an ANSI code page, custom sorting, change events grouped by BeginUpdate/EndUpdate, and
 * saving and loading a file. Each test builds its own list. The sorted test changes the
 * process-wide code page and restores the saved one on its last line.
 */
#include "base/string_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/os/codepage.h"

namespace {

// Copies the list out through Count and operator[], so a whole list can be checked with one
// EXPECT_EQ.
std::vector<std::string> Lines(const TStringList& l) {
  std::vector<std::string> v;
  for (int i = 0; i < l.Count(); ++i) v.push_back(l[i]);
  return v;
}

TEST(StringList, EditingKeepsObjectsWithTheirLines) {
  TStringList l;
  int a = 1, b = 2;
  l.Add("one");
  l.AddObject("two", &a);
  l.Insert(0, "zero");
  l.InsertObject(3, "three", &b);
  l.SetTag(1, 11);
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"zero", "one", "two", "three"}));
  // Before the swap the order is zero, one(tag 11), two(&a), three(&b). Swapping 1 and 3 moves the
  // object and the tag with their strings.
  l.Exchange(1, 3);
  EXPECT_EQ(l.ObjectAs<int>(1), &b);
  EXPECT_EQ(l.Tags(3), 11);
  // Zero, three, two, one becomes one, zero, three, two. "two" keeps &a at its new index 3.
  l.Move(3, 0);
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"one", "zero", "three", "two"}));
  EXPECT_EQ(l.IndexOfObject(&a), 3);
  // Deleting "three" also drops its object &b.
  l.Delete(2);
  EXPECT_EQ(l.IndexOfObject(&b), -1);
  EXPECT_EQ(l.IndexOf("ZERO"), 1);  // case-insensitive by default
  l.SetCaseSensitive(true);
  EXPECT_EQ(l.IndexOf("ZERO"), -1);
  // With three lines left, Insert accepts indexes 0..3, as InsertObject(3, ...) above shows, so 4
  // is out of range.
  EXPECT_THROW(l[3], std::out_of_range);
  EXPECT_THROW(l.Delete(-1), std::out_of_range);
  EXPECT_THROW(l.Insert(4, "x"), std::out_of_range);
  TStringList copy(l);
  EXPECT_EQ(Lines(copy), Lines(l));
  EXPECT_EQ(copy.ObjectAs<int>(2), &a);
}

TEST(StringList, TextJoinsWithCrLfAndSplitsAnyBreak) {
  TStringList l;
  // The 15 bytes hold CR LF, LF, CR and an empty line between two CR LFs. The last piece has no
  // break but still becomes a line, and its embedded NUL stays. Text() ends every line with CR LF,
  // giving 19 bytes.
  l.SetText(std::string("a\r\nb\nc\rd\r\n\r\ne\0f", 15));
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"a", "b", "c", "d", "", std::string("e\0f", 3)}));
  EXPECT_EQ(l.Text(), std::string("a\r\nb\r\nc\r\nd\r\n\r\ne\0f\r\n", 19));
  l.SetText("");
  EXPECT_EQ(l.Count(), 0);
  EXPECT_EQ(l.Text(), "");
}

TEST(StringList, NamesAndValues) {
  TStringList l;
  // Names and Values split at the first '=', so "x=a=b" has the value "a=b". A line without '='
  // has an empty name, and name lookups ignore case.
  l.SetText("Port=COM1\nBaud=9600\nplain\nEmpty=\nx=a=b\n");
  EXPECT_EQ(l.Names(0), "Port");
  EXPECT_EQ(l.Names(2), "");
  EXPECT_EQ(l.Values("PORT"), "COM1");
  EXPECT_EQ(l.Values("x"), "a=b");
  EXPECT_EQ(l.ValueFromIndex(3), "");
  EXPECT_EQ(l.IndexOfName("empty"), 3);
  EXPECT_EQ(l.IndexOfName("plain"), -1);
  // An existing name is rewritten with the spelling passed ("baud"). An unknown name is appended,
  // here at index 5.
  l.SetValue("baud", "115200");
  EXPECT_EQ(l[1], "baud=115200");
  l.SetValue("New", "1");
  EXPECT_EQ(l[5], "New=1");
  l.SetValue("Port", "");  // an empty value removes the line
  EXPECT_EQ(l.IndexOfName("Port"), -1);
}

TEST(StringList, SortedListsInsertInOrderAndFind) {
  const unsigned saved = os::GetAnsiCodePage();
  os::SetAnsiCodePage(1250);
  TStringList l;
  l.SetSorted(true);
  for (const char* s : {"pear", "Apple", "\xE8" "aj", "banana", "\xC8" "AJ", "apple"}) l.Add(s);
  // Case-insensitive order in the code page ("čaj" = "ČAJ", after the ASCII letters); an
  // equal string goes before those already there.
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"apple", "Apple", "banana", "pear", "\xC8" "AJ", "\xE8" "aj"}));
  // On a miss, Find leaves index at the insertion point: "cherry" goes before "pear", at 3.
  int index = -1;
  EXPECT_TRUE(l.Find("BANANA", index));
  EXPECT_EQ(l[index], "banana");
  EXPECT_FALSE(l.Find("cherry", index));
  EXPECT_EQ(index, 3);
  EXPECT_EQ(l.IndexOf("\xC8" "aj"), 4);  // Č = č in the code page's case mapping
  // dupIgnore returns the existing line's index. dupError throws runtime_error. Insert at a chosen
  // position into a sorted list throws logic_error. Neither call adds a line.
  l.Duplicates = dupIgnore;
  EXPECT_EQ(l.Add("PEAR"), l.IndexOf("pear"));
  l.Duplicates = dupError;
  EXPECT_THROW(l.Add("Pear"), std::runtime_error);
  EXPECT_THROW(l.Insert(0, "x"), std::logic_error);
  EXPECT_EQ(l.Count(), 6);
  os::SetAnsiCodePage(saved);
}

TEST(StringList, CustomSortSeesIndexes) {
  TStringList l;
  l.SetText("3\n10\n2\n");
  // The comparator gets the list and two indexes and compares by number, so "10" sorts after "3",
  // unlike in string order.
  l.CustomSort([](TStringList& L, int a, int b) { return std::stoi(L[a]) - std::stoi(L[b]); });
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"2", "3", "10"}));
}

TEST(StringList, ChangeEventsAndUpdateBrackets) {
  TStringList l;
  int changes = 0, changing = 0;
  l.OnChange = [&](TStringList* sender) {
    EXPECT_EQ(sender, &l);
    ++changes;
  };
  l.OnChanging = [&](TStringList*) { ++changing; };
  l.Add("a");
  l.Add("b");
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(changing, 2);
  // Nested brackets hold OnChange back until the outermost EndUpdate, which fires it once and only
  // if something changed.
  l.BeginUpdate();
  l.BeginUpdate();
  l.Delete(0);
  l.Add("c");
  l.EndUpdate();
  EXPECT_EQ(changes, 2);
  l.EndUpdate();
  EXPECT_EQ(changes, 3);  // once, at the outermost end
  l.BeginUpdate();
  l.EndUpdate();
  EXPECT_EQ(changes, 3);  // nothing changed
  l.SetText("x\ny\nz");
  EXPECT_EQ(changes, 4);
  l.Clear();
  l.Clear();  // already empty: no change
  EXPECT_EQ(changes, 5);
}

TEST(StringList, Files) {
  // The process id keeps the temporary file name apart from other test runs.
  const std::string path = (std::filesystem::temp_directory_path() / ("sl-" + std::to_string(getpid()))).string();
  TStringList l;
  l.SetText("first\nsecond");
  ASSERT_TRUE(l.SaveToFile(path));
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "first\r\nsecond\r\n");
  TStringList back;
  ASSERT_TRUE(back.LoadFromFile(path));
  EXPECT_EQ(Lines(back), Lines(l));
  std::filesystem::remove(path);
  EXPECT_FALSE(back.LoadFromFile(path));
  EXPECT_EQ(back.Count(), 2);  // a failed load leaves the list
}

}  // namespace
