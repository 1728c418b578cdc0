// The simulated phone's phonebook: storages "SM" (1-100) and "ME" (1-50) that take
// +CPBS, +CPBR and +CPBW with their test forms, and "FD" (1-10), which is selected
// only with the PIN2 as password. A read of a range without entries answers
// +CME ERROR: 22 (not found), as phones do.
#include "sim/sim_args.h"
#include "sim/sim_engine.h"

namespace sim {

using args::Quoted;
using args::Split;
using args::ToInt;
using args::Upper;

// Builds the three storages only when books_ is empty, so a second call changes nothing;
// SetPhonebookEntry and PhonebookCommand both call it before they touch books_. FD differs from SM
// and ME in its size and in its fifth value, 17, where the other two have 0.
void Engine::EnsurePhonebook() {
  if (!books_.empty()) return;
  books_["SM"] = Phonebook{1, 100, 20, 14, 0, {}};
  books_["ME"] = Phonebook{1, 50, 20, 14, 0, {}};
  books_["FD"] = Phonebook{1, 10, 20, 14, 17, {}};
}

void Engine::SetPhonebookEntry(std::string_view storage, int index, std::string number, std::string text) {
  EnsurePhonebook();
  // A leading '+' selects type 145, and the number is stored without it; for example "+420600" is
  // kept as "420600" with type 145. Any other number keeps type 129 as given. +CPBR puts the '+'
  // back for type 145.
  const int type = !number.empty() && number[0] == '+' ? 145 : 129;
  if (type == 145) number.erase(0, 1);
  // Replaces whatever entry that index held, with no check against the storage's range or lengths.
  books_[std::string(storage)].entries[index] = PhonebookEntry{std::move(number), type, std::move(text)};
}

// Only looks entries up, so an unknown storage or an empty slot gives nullopt and books_ is left
// as it was.
std::optional<PhonebookEntry> Engine::phonebookEntry(std::string_view storage, int index) const {
  auto b = books_.find(std::string(storage));
  if (b == books_.end()) return std::nullopt;
  auto e = b->second.entries.find(index);
  if (e == b->second.entries.end()) return std::nullopt;
  return e->second;
}

// nullopt for any other command lets the caller try its other handlers. The SIM readiness check is
// made before any argument is parsed.
std::optional<Engine::Result> Engine::PhonebookCommand(const std::string& name, const std::string& rest) {
  if (name != "+CPBS" && name != "+CPBR" && name != "+CPBW") return std::nullopt;
  if (auto e = SimNotReady(false)) return *e;
  EnsurePhonebook();
  // rest "=?" is the test form, "?" the query and "=..." the set form. Anything else, the empty
  // string included, is none of them and ends in ERROR, except a +CPBR or +CPBW test.
  const bool test = rest == "=?", query = rest == "?";
  const bool set = !test && !rest.empty() && rest[0] == '=';
  const std::vector<args::Arg> a = set ? Split(rest.substr(1)) : std::vector<args::Arg>{};
  Result ok, err{{}, Fin::Error};
  auto info = [](std::string line) {
    Result r;
    r.lines.push_back(std::move(line));
    return r;
  };
  // The ranges and limits that +CPBR=? and +CPBW=? report belong to the storage selected with
  // +CPBS.
  Phonebook& book = books_[cpbs_];
  const std::string range = "(" + std::to_string(book.first) + "-" + std::to_string(book.last) + ")";
  if (name == "+CPBS") {
    if (test) {
      std::string list;
      for (const auto& [n, b] : books_) list += (list.empty() ? "" : ",") + Quoted(n);
      return info("+CPBS: (" + list + ")");
    }
    // Reports how many entries are used and the storage's size; for example, SM with 3 entries
    // gives +CPBS: "SM",3,100.
    if (query) return info("+CPBS: " + Quoted(cpbs_) + "," + std::to_string(book.entries.size()) + "," +
                           std::to_string(book.last - book.first + 1));
    if (!set) return err;
    const std::string storage = Upper(a[0].text);
    auto it = books_.find(storage);
    if (it == books_.end()) return Result{{}, Fin::Cme, 3};
    // A storage with a nonzero refusal code asks for a second argument. Without one it answers
    // that code, a second argument other than the PIN2 gives CME 16, and only the matching PIN2
    // selects it.
    if (it->second.refuse != 0) {
      if (a.size() < 2) return Result{{}, Fin::Cme, it->second.refuse};
      if (a[1].text != settings_.pin2) return Result{{}, Fin::Cme, 16};
    }
    cpbs_ = storage;
    return ok;
  }
  if (name == "+CPBR") {
    if (test) return info("+CPBR: " + range + "," + std::to_string(book.numberLength) + "," + std::to_string(book.textLength));
    int from = 0, to = 0;
    if (!set || !ToInt(a[0].text, from)) return err;
    // A single index reads one entry, because the end of the range defaults to the start; a range
    // outside the storage or a reversed one gives CME 21.
    to = from;
    if (a.size() > 1 && !ToInt(a[1].text, to)) return err;
    if (from < book.first || to > book.last || to < from) return Result{{}, Fin::Cme, 21};
    Result r;
    // lower_bound walks only the occupied indices, so empty slots inside the range are skipped
    // silently.
    for (auto it = book.entries.lower_bound(from); it != book.entries.end() && it->first <= to; ++it)
      r.lines.push_back("+CPBR: " + std::to_string(it->first) + "," +
                        Quoted((it->second.type == 145 ? "+" : "") + it->second.number) + "," +
                        std::to_string(it->second.type) + "," + Quoted(it->second.text));
    if (r.lines.empty()) return Result{{}, Fin::Cme, 22};
    return r;
  }
  // +CPBW
  if (test)
    return info("+CPBW: " + range + "," + std::to_string(book.numberLength) + ",(129,145)," +
                std::to_string(book.textLength));
  if (!set) return err;
  int index = 0;
  // An empty index means the first free slot; with 1 and 2 used it picks 3, and a full storage
  // gives CME 20.
  if (a[0].text.empty()) {
    for (index = book.first; index <= book.last && book.entries.count(index); ++index) {
    }
    if (index > book.last) return Result{{}, Fin::Cme, 20};
  } else if (!ToInt(a[0].text, index)) {
    return err;
  }
  if (index < book.first || index > book.last) return Result{{}, Fin::Cme, 21};
  // An index alone deletes its entry, and an empty slot deleted this way still answers OK.
  if (a.size() == 1) {
    book.entries.erase(index);
    return ok;
  }
  std::string number = a[1].text;
  // The type comes from the leading '+' unless a non-empty third argument gives it. The '+' is
  // dropped in either case, so "+123",129 is stored as "123" with type 129 and reads back with no
  // '+'.
  int type = number.rfind('+', 0) == 0 ? 145 : 129;
  if (a.size() > 2 && !a[2].text.empty() && !ToInt(a[2].text, type)) return err;
  if (!number.empty() && number[0] == '+') number.erase(0, 1);
  const std::string text = a.size() > 3 ? a[3].text : "";
  // The lengths are checked after the '+' has been dropped, so a 20-digit international number
  // fits a numberLength of 20. A number that is too long gives CME 26, text that is too long gives
  // CME 24.
  if (static_cast<int>(number.size()) > book.numberLength) return Result{{}, Fin::Cme, 26};
  if (static_cast<int>(text.size()) > book.textLength) return Result{{}, Fin::Cme, 24};
  book.entries[index] = PhonebookEntry{number, type, text};
  return ok;
}

}  // namespace sim
