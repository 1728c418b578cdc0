// A list of 8-bit strings, each with an optional object pointer and an integer tag,
// with a change event. Lines of text files and language texts, lists of ports and
// records are kept in it.
//
// Text joins the lines with CR LF after each; setting Text splits at CR LF, LF or CR.
// Names and values: a "NAME=VALUE" line has the name before the first '=' (names are
// compared ASCII case-insensitively). Sorted keeps the list ordered by the compare
// function (case-insensitive unless CaseSensitive) and Add then inserts in order.
// Changes outside a BeginUpdate/EndUpdate bracket fire OnChange at once; inside one,
// once at the outermost EndUpdate when anything changed. An index out of range throws
// std::out_of_range.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList {
 public:
  using TChangeEvent = std::function<void(TStringList* Sender)>;
  using TCompare = std::function<int(TStringList& List, int Index1, int Index2)>;

  TStringList() = default;
  TStringList(const TStringList& other);             // copies lines, objects and tags, not the event
  TStringList& operator=(const TStringList& other);  // Assign

  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& Strings(int Index) const;
  const std::string& operator[](int Index) const { return Strings(Index); }
  void SetString(int Index, const std::string& S);
  void* Objects(int Index) const;
  template <class T>
  T* ObjectAs(int Index) const { return static_cast<T*>(Objects(Index)); }
  void SetObject(int Index, void* Object);
  std::intptr_t Tags(int Index) const;
  void SetTag(int Index, std::intptr_t Tag);

  // Add appends (or, when Sorted, inserts at its place; a duplicate then follows
  // Duplicates: dupIgnore returns the existing index, dupError throws std::runtime_error).
  int Add(const std::string& S);
  int AddObject(const std::string& S, void* Object);
  void AddStrings(const TStringList& Other);
  void Insert(int Index, const std::string& S);  // not allowed on a sorted list (throws)
  void InsertObject(int Index, const std::string& S, void* Object);
  void Delete(int Index);
  void Clear();
  void Exchange(int Index1, int Index2);
  void Move(int CurIndex, int NewIndex);
  void Assign(const TStringList& Other);

  // First index of S (exact unless !CaseSensitive), -1 when absent.
  int IndexOf(const std::string& S) const;
  int IndexOfObject(const void* Object) const;
  // On a sorted list: true when found; Index is the match or the insertion point.
  bool Find(const std::string& S, int& Index) const;

  std::string Names(int Index) const;           // empty when the line has no '='
  std::string ValueFromIndex(int Index) const;  // after the first '='
  int IndexOfName(const std::string& Name) const;
  std::string Values(const std::string& Name) const;
  // Sets NAME=Value (appends when absent); an empty Value deletes the line.
  void SetValue(const std::string& Name, const std::string& Value);

  std::string Text() const;
  void SetText(std::string_view Text);
  // Bytes of the file as they are; false when the file cannot be read or written.
  bool LoadFromFile(const std::string& FileName);
  bool SaveToFile(const std::string& FileName) const;

  bool Sorted() const { return sorted_; }
  void SetSorted(bool Value);  // sorts when turned on
  bool CaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool Value);
  TDuplicates Duplicates = dupAccept;
  void Sort();
  void CustomSort(const TCompare& Compare);  // ordering of equal elements is unspecified

  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }

  TChangeEvent OnChange;
  TChangeEvent OnChanging;

 private:
  struct Item {
    std::string s;
    void* object = nullptr;
    std::intptr_t tag = 0;
  };
  int CompareStrings(const std::string& a, const std::string& b) const;
  void CheckIndex(int Index) const;
  void Changing();
  void Changed();

  std::vector<Item> items_;
  bool sorted_ = false;
  bool caseSensitive_ = false;
  int updateCount_ = 0;
  bool pendingChange_ = false;
};
