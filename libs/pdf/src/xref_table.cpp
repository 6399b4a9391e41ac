// Reading a file's cross-reference tables and trailer without qpdf, where they are written the
// way writers write them: qpdf reads a table entry by entry at a few thousand instructions each
// (a fifth of opening a file of 50,000 objects), this in a few dozen.
//
// The listing must be the one qpdf makes, so only a narrow form is taken, one whose reading
// qpdf settles without a warning that could matter and without any guess; anything else
// answers nothing and qpdf reads the file. Taken: the header at byte 0; the last "startxref" of
// the file's tail followed by a line end and the offset; at each offset "xref", subsections
// "first count" and entries of exactly "oooooooooo ggggg n" (or f) each followed by one space
// or none and a line end; "trailer" and a plain dictionary (see plain_object.hpp) with an
// integer Size, an integer Prev leading to the previous table, no XRefStm and no Encrypt.
//
// What qpdf makes of such tables (QPDF::read_xref): the newest table first; an object listed
// in use keeps the first (newest) offset seen for its number and generation, unless a newer
// table freed its number; an object a table frees stays free in the older tables, unless that
// table or a newer one lists it in use under that generation; the newest trailer is the file's.

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "char_classes.hpp"
#include "plain_object.hpp"
#include "reader_parts.hpp"
#include "vellum/util/populate.hpp"

namespace vellum::pdf::detail {

namespace {

// qpdf's white space for the cross-reference syntax (QUtil::is_space).
bool is_xref_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v'; }
bool is_eol(char c) { return c == '\r' || c == '\n'; }

// Where qpdf looks for startxref: the file's last 1054 bytes.
constexpr std::size_t kStartxrefTail = 1054;
// Numbers qpdf reads as int, and an offset of at most this many digits.
constexpr std::size_t kMaxDigits = 10;
constexpr std::uint64_t kMaxInt = 2147483647;

// Digits at pos, at most max_digits of them, moved past; nothing when there are none or more.
std::optional<std::uint64_t> digits_at(std::string_view text, std::size_t& pos, std::size_t max_digits) {
  const std::size_t start = pos;
  std::uint64_t value = 0;
  while (pos < text.size() && is_digit(text[pos])) {
    if (pos - start == max_digits) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(text[pos++] - '0');
  }
  if (pos == start) return std::nullopt;
  return value;
}

// Exactly n digits at text.
template <typename Number>
bool fixed_digits(const char* text, int n, Number& value) {
  value = 0;
  for (int i = 0; i < n; ++i) {
    const unsigned digit = static_cast<unsigned char>(text[i]) - static_cast<unsigned>('0');
    if (digit > 9) return false;
    value = static_cast<Number>(value * 10 + digit);
  }
  return true;
}

// The offset after the last "startxref" of the tail, when it is written "startxref", a line
// end (white space) and digits ending there: the one qpdf takes when the last one is well
// formed (it takes the last that a number follows).
std::optional<std::uint64_t> startxref_offset(std::string_view file) {
  const std::size_t from = file.size() > kStartxrefTail ? file.size() - kStartxrefTail : 0;
  const std::size_t at = file.rfind("startxref");
  if (at == std::string_view::npos || at < from) return std::nullopt;
  std::size_t pos = at + 9;
  const std::size_t spaces = pos;
  while (pos < file.size() && (file[pos] == ' ' || is_eol(file[pos]))) ++pos;
  if (pos == spaces) return std::nullopt;
  auto offset = digits_at(file, pos, kMaxDigits);
  if (!offset || *offset == 0 || *offset >= file.size()) return std::nullopt;
  if (pos < file.size() && !is_xref_space(file[pos]) && file[pos] != '%') return std::nullopt;
  return offset;
}

// 16 bytes, since a long file lists tens of thousands: whether the entry is in use is the
// offset's top bit (an offset has at most ten digits).
struct Entry {
  static constexpr std::uint64_t kInUse = std::uint64_t{1} << 63;
  Entry(std::uint32_t n, std::uint32_t g, std::uint64_t offset, bool in_use)
      : number(n), generation(g), offset_and_use(offset | (in_use ? kInUse : 0)) {}
  std::uint32_t number = 0;
  std::uint32_t generation = 0;  // as written: up to 99999
  std::uint64_t offset_and_use = 0;
  std::uint64_t offset() const { return offset_and_use & ~kInUse; }
  bool in_use() const { return (offset_and_use & kInUse) != 0; }
};

// One cross-reference table and its trailer.
struct Section {
  std::vector<Entry> entries;  // in the order written
  Object trailer;
};

// The table starting at offset ("xref" there), entries appended to section.
bool read_section(std::string_view file, std::uint64_t offset, PlainReader& plain, Section& section) {
  std::size_t pos = static_cast<std::size_t>(offset);
  if (file.substr(pos, 4) != "xref") return false;
  pos += 4;
  // qpdf wants white space after the keyword and then skips it all up to the first digit (a
  // little of it is enough: the line after is read through a window).
  const std::size_t keyword_end = pos;
  while (pos < file.size() && is_xref_space(file[pos]) && pos - keyword_end < 4) ++pos;
  if (pos == keyword_end || pos >= file.size() || !is_digit(file[pos])) return false;
  for (;;) {
    // "first count", then white space up to the first entry.
    const std::size_t line = pos;
    auto first = digits_at(file, pos, kMaxDigits);
    if (!first || pos >= file.size() || (file[pos] != ' ' && file[pos] != '\t')) return false;
    while (pos < file.size() && (file[pos] == ' ' || file[pos] == '\t')) ++pos;
    auto count = digits_at(file, pos, kMaxDigits);
    if (!count || *first > kMaxInt || *count > kMaxInt - *first) return false;
    while (pos < file.size() && is_xref_space(file[pos])) ++pos;
    // qpdf reads the subsection's first line through a 50-byte window.
    if (pos - line > 40) return false;
    if (*count > (file.size() - pos) / 19) return false;
    util::reserve_populated(section.entries, section.entries.size() + static_cast<std::size_t>(*count));
    for (std::uint64_t i = 0; i < *count; ++i) {
      if (file.size() - pos < 19) return false;
      const char* text = file.data() + pos;
      std::uint64_t entry_offset = 0;
      std::uint32_t generation = 0;
      if (!fixed_digits(text, 10, entry_offset) || text[10] != ' ') return false;
      if (!fixed_digits(text + 11, 5, generation) || text[16] != ' ' || (text[17] != 'n' && text[17] != 'f'))
        return false;
      pos += 18;
      if (file[pos] == ' ') ++pos;
      if (pos >= file.size() || !is_eol(file[pos])) return false;
      while (pos < file.size() && is_eol(file[pos])) ++pos;
      section.entries.emplace_back(static_cast<std::uint32_t>(*first + i), generation, entry_offset, text[17] == 'n');
    }
    if (file.substr(pos, 7) == "trailer") break;
    if (pos >= file.size() || !is_digit(file[pos])) return false;
  }
  pos += 7;
  if (pos >= file.size() || !(is_xref_space(file[pos]) || file[pos] == '<')) return false;
  while (pos < file.size() && (file[pos] == ' ' || is_eol(file[pos]) || file[pos] == '\t')) ++pos;
  auto trailer = plain.dictionary_at(file, pos);
  if (!trailer) return false;
  section.trailer = std::move(*trailer);
  return true;
}

std::uint64_t key_of(std::uint32_t number, std::uint32_t generation) {
  return (static_cast<std::uint64_t>(number) << 32) | generation;
}

// What qpdf's table holds after reading the sections, newest first.
std::vector<Entry> merged_entries(std::vector<Section>& sections) {
  if (sections.size() == 1) {
    // One table: the first entry in use of each number and generation; frees change nothing.
    std::vector<Entry>& entries = sections.front().entries;
    std::erase_if(entries, [](const Entry& entry) { return !entry.in_use(); });
    auto by_key = [](const Entry& a, const Entry& b) {
      return key_of(a.number, a.generation) < key_of(b.number, b.generation);
    };
    // Written in ascending order, as a table mostly is, there is nothing to sort.
    if (!std::is_sorted(entries.begin(), entries.end(), by_key))
      std::stable_sort(entries.begin(), entries.end(), by_key);
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [](const Entry& a, const Entry& b) {
                                return a.number == b.number && a.generation == b.generation;
                              }),
                  entries.end());
    return std::move(entries);
  }
  std::unordered_map<std::uint64_t, Entry> table;
  std::unordered_set<std::uint32_t> deleted;
  for (const Section& section : sections) {
    for (const Entry& entry : section.entries)
      if (entry.in_use() && !deleted.count(entry.number))
        table.try_emplace(key_of(entry.number, entry.generation), entry);
    // A table's frees count once its entries in use are in.
    for (const Entry& entry : section.entries)
      if (!entry.in_use() && !table.count(key_of(entry.number, entry.generation))) deleted.insert(entry.number);
  }
  std::vector<Entry> merged;
  merged.reserve(table.size());
  for (const auto& item : table) merged.push_back(item.second);
  std::sort(merged.begin(), merged.end(), [](const Entry& a, const Entry& b) {
    return key_of(a.number, a.generation) < key_of(b.number, b.generation);
  });
  return merged;
}

}  // namespace

std::optional<PlainXref> read_plain_xref(std::string_view file) {
  auto offset = startxref_offset(file);
  if (!offset) return std::nullopt;
  // The trailer's references stand as they are written, whatever the tables list: qpdf reads
  // them before it knows.
  PlainReader plain([](ObjectRef) { return true; });
  std::vector<Section> sections;
  std::vector<std::uint64_t> visited;
  while (*offset != 0) {
    if (std::find(visited.begin(), visited.end(), *offset) != visited.end() || visited.size() > 1000)
      return std::nullopt;
    visited.push_back(*offset);
    Section& section = sections.emplace_back();
    if (!read_section(file, *offset, plain, section)) return std::nullopt;
    const Dictionary& trailer = *section.trailer.as_dict();
    if (trailer.contains("XRefStm") || trailer.contains("Encrypt")) return std::nullopt;
    if (sections.size() == 1) {
      const Object* size = trailer.get("Size");
      if (!size || !size->as_integer()) return std::nullopt;
    }
    const Object* prev = trailer.get("Prev");
    if (!prev) break;
    const std::int64_t* previous = prev->as_integer();
    if (!previous || *previous < 0 || static_cast<std::uint64_t>(*previous) >= file.size()) return std::nullopt;
    *offset = static_cast<std::uint64_t>(*previous);
  }
  PlainXref xref;
  xref.trailer = std::move(*sections.front().trailer.as_dict_mut());
  const std::vector<Entry> merged = merged_entries(sections);
  util::reserve_populated(xref.listed, merged.size());
  for (std::size_t i = 0; i < merged.size(); ++i) {
    const Entry& entry = merged[i];
    // As listed_objects takes qpdf's table: numbers above 0, generations that fit, the newest
    // generation of each number only.
    if (entry.number == 0 || entry.generation > 65535) continue;
    if (i + 1 < merged.size() && merged[i + 1].number == entry.number) continue;
    ListedObject object;
    object.ref = ObjectRef{entry.number, static_cast<std::uint16_t>(entry.generation)};
    object.type = 1;
    object.offset = entry.offset();
    xref.listed.push_back(object);
  }
  return xref;
}

}  // namespace vellum::pdf::detail
