// Reads the instruction table's data files and derives the instruction methods from them,
// independently of the assembler's own generator, so the two can be held against each other.
#pragma once

#include <array>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace TableFile {

// Data runs one way here: ReadTree fills a map of rows, OperandTypes turns a row's syntax into
// three masks, and Expand tries the candidate parameter types against those masks to build the
// overloads. A mask is a set of bits in which a wider operand holds the bits of the narrower ones,
// and 0x1 marks an absent operand. The map sorts by row number, which gives Expand the table order
// it needs, because earlier rows take precedence. Failures come back as an error text or an empty
// result, so callers must check these before using the rows or methods.
struct Row {
  int number = -1;
  std::string mnemonic;
  std::string syntax;
  std::string encoding;
  uint32_t flags = 0;
};

// Stripping the carriage return lets a table with CRLF line ends read the same as one with plain
// newlines.
inline std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

inline std::vector<std::string> SplitCells(const std::string& line) {
  std::vector<std::string> cells;
  std::string cell;
  std::istringstream in(line);
  while (std::getline(in, cell, '|')) cells.push_back(Trim(cell));
  // getline yields nothing after a final separator, so "1|nop||90|" gives four cells in the loop
  // and its empty fifth one here.
  if (!line.empty() && line.back() == '|') cells.push_back("");
  return cells;
}

// Adds the rows of one table file to `rows`; a row may be given once only.
// Returns an error text, empty on success.
inline std::string ReadRows(const std::string& path, std::map<int, Row>& rows) {
  std::ifstream in(path);
  if (!in) return "cannot open " + path;
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    const std::string trimmed = Trim(line);
    // Skipped lines have already been counted, so the numbers in error texts match the file.
    if (trimmed.empty() || trimmed[0] == '#') continue;
    const std::vector<std::string> cells = SplitCells(line);
    const std::string where = path + ":" + std::to_string(lineNumber);
    if (cells.size() != 5) return where + ": expected 5 cells";
    Row row;
    try {
      size_t used = 0;
      row.number = std::stoi(cells[0], &used);
      // stoi stops at the first character that is not a digit, so "12x" would pass as 12 without
      // this comparison. An empty cell or a number out of range throws instead and is caught
      // below.
      if (used != cells[0].size()) return where + ": bad row number";
      row.flags = static_cast<uint32_t>(std::stoul(cells[4], &used, 16));
      if (used != cells[4].size()) return where + ": bad flags";
    } catch (const std::exception&) {
      return where + ": bad number";
    }
    row.mnemonic = cells[1];
    row.syntax = cells[2];
    row.encoding = cells[3];
    // A repeated number ends the read instead of replacing the first row; the rows stored before
    // the error stay in the map.
    if (rows.count(row.number)) return where + ": row " + cells[0] + " given twice";
    rows[row.number] = row;
  }
  return "";
}

// Reads the tree's instruction table. Returns an error text, empty on success.
inline std::string ReadTree(const std::string& sourceDir, std::map<int, Row>& rows) {
  const std::string error = ReadRows(sourceDir + "/asm/instructions.tbl", rows);
  if (!error.empty()) return error;
  // A table holding only comments and blank lines reads without error, so an empty map is reported
  // separately.
  return rows.empty() ? "no rows in the table under " + sourceDir : "";
}

// Operand words of the syntax column and their type masks.
inline std::optional<uint32_t> OperandWordMask(const std::string& word) {
  // Combined words are unions of the others: r/m32, 0x103000, is reg32, 0x3000, with mem32,
  // 0x100000, and reg32 is itself eax, 0x1000, with ecx, 0x2000. Fits depends on this nesting.
  static const std::map<std::string, uint32_t> words = {
      {"1", 0x2},          {"imm", 0x7E},       {"imm8", 0x16},      {"imm16", 0x36},
      {"imm32", 0x7E},     {"al", 0x80},        {"ax", 0x200},       {"eax", 0x1000},
      {"dx", 0x400},       {"cl", 0x100},       {"cx", 0x800},       {"ecx", 0x2000},
      {"st0", 0x4000},     {"reg8", 0x180},     {"reg16", 0xE00},    {"reg32", 0x3000},
      {"fpureg", 0xC000},  {"mmreg", 0x10000},  {"xmmreg", 0x20000}, {"mem", 0x7C0000},
      {"mem8", 0x40000},   {"mem16", 0x80000},  {"mem32", 0x100000}, {"mem64", 0x200000},
      {"mem128", 0x400000}, {"r/m8", 0x40180},  {"r/m16", 0x80E00},  {"r/m32", 0x103000},
      {"r/m64", 0x210000}, {"r/m128", 0x420000}, {"xmm32", 0x120000}, {"xmm64", 0x220000},
      {"str", 0x800008}};
  std::string lower;
  for (char c : word) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto found = words.find(lower);
  if (found == words.end()) return std::nullopt;
  return found->second;
}

inline bool IsSizeWord(const std::string& word) {
  static const char* const sizes[] = {"near",    "short", "byte", "word", "dword", "qword",
                                      "mmword",  "xmmword", "xword", "oword", "ptr"};
  std::string lower;
  for (char c : word) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* size : sizes)
    if (lower == size) return true;
  return false;
}

// The operand words of a syntax, without the size word.
inline std::vector<std::string> OperandWords(const std::string& syntax) {
  std::vector<std::string> words;
  std::string word;
  // The added space ends the last word, which would otherwise never be pushed.
  for (char c : syntax + " ") {
    if (c == ' ' || c == ',') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  // Only a leading size word is dropped; one further on stays and makes OperandTypes fail, as no
  // mask is listed for it.
  if (!words.empty() && IsSizeWord(words[0])) words.erase(words.begin());
  return words;
}

// True when inner has no bit outside outer: 0x1000 fits 0x3000, but 0x103000 does not.
inline bool Fits(uint32_t inner, uint32_t outer) { return (inner & outer) == inner; }

// The three operand masks a row declares, with an imm8 behind r/m16 or r/m32 narrowed to a
// sign-extended byte. Empty when the syntax has an unknown word or too many operands.
inline std::optional<std::array<uint32_t, 3>> OperandTypes(const std::string& syntax) {
  const std::vector<std::string> words = OperandWords(syntax);
  if (words.size() > 3) return std::nullopt;
  // Places without a word keep 0x1, which only the candidate without a parameter fits, so each
  // contributes exactly one choice in Expand.
  std::array<uint32_t, 3> types = {0x1, 0x1, 0x1};
  for (size_t i = 0; i < words.size(); ++i) {
    const std::optional<uint32_t> mask = OperandWordMask(words[i]);
    if (!mask) return std::nullopt;
    types[i] = *mask;
  }
  // Any first operand within r/m16 or r/m32 qualifies, so plain reg32 does too, while r/m8,
  // 0x40180, leaves imm8 at 0x16.
  if (types[1] == 0x16 && (Fits(types[0], 0x80E00) || Fits(types[0], 0x103000))) types[1] = 0x6;
  return types;
}

struct Candidate {
  uint32_t mask;
  const char* type;  // null: no parameter
};

// The parameter types in the order that decides which overloads exist.
inline const std::vector<Candidate>& Candidates() {
  // Since int comes before char and short, an imm32 operand, 0x7E, yields REF and int, and the
  // narrower immediates are then covered. An imm16 operand, 0x36, has no room for int or REF and
  // yields char and short.
  static const std::vector<Candidate> list = {
      {0x1, nullptr},      {0x8, "REF"},         {0x800008, "char*"},  {0x7E, "int"},
      {0x6, "char"},       {0x16, "char"},       {0x36, "short"},      {0x7E, "int"},
      {0x180, "REG8"},     {0xE00, "REG16"},     {0x3000, "REG32"},    {0xC000, "FPUREG"},
      {0x10000, "MMREG"},  {0x20000, "XMMREG"},  {0x80, "AL"},         {0x200, "AX"},
      {0x1000, "EAX"},     {0x400, "DX"},        {0x100, "CL"},        {0x800, "CX"},
      {0x2000, "ECX"},     {0x4000, "ST0"},      {0x40000, "MEM8"},    {0x80000, "MEM16"},
      {0x100000, "MEM32"}, {0x200000, "MEM64"},  {0x400000, "MEM128"}, {0x40180, "R_M8"},
      {0x80E00, "R_M16"},  {0x103000, "R_M32"},  {0x210000, "R_M64"},  {0x420000, "R_M128"},
      {0x120000, "XMM32"}, {0x220000, "XMM64"}};
  return list;
}

struct Method {
  int row = -1;
  std::string name;
  std::vector<std::string> params;         // type names, absent places left out
  std::array<uint32_t, 3> masks = {1, 1, 1};  // the candidate masks it was made from
};

inline std::string MethodName(const std::string& mnemonic) {
  std::string name;
  for (size_t i = 0; i < mnemonic.size(); ++i) {
    const char c = mnemonic[i];
    // Only a space at index 3 to 5, as after "rep" or "repne", becomes an underscore; a space
    // elsewhere is kept.
    if (c == ' ' && i >= 3 && i <= 5)
      name += '_';
    else
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return name;
}

// The methods the rows yield, in declaration order. Rows must be given in table order.
inline std::vector<Method> Expand(const std::map<int, Row>& rows, std::string* error = nullptr) {
  std::vector<Method> methods;
  // Holds indexes into methods rather than pointers, because push_back may move the elements.
  std::map<std::string, std::vector<size_t>> byName;
  const std::vector<Candidate>& list = Candidates();
  for (const auto& [number, row] : rows) {
    const std::optional<std::array<uint32_t, 3>> types = OperandTypes(row.syntax);
    if (!types) {
      if (error) *error = "row " + std::to_string(number) + ": bad operand syntax";
      return {};
    }
    const std::string name = MethodName(row.mnemonic);
    // Rows with the same method name share this list, so an overload made by a lower row number
    // blocks a later row's equal or narrower one.
    std::vector<size_t>& made = byName[name];
    for (const Candidate& a : list) {
      if (!Fits(a.mask, (*types)[0])) continue;
      for (const Candidate& b : list) {
        if (!Fits(b.mask, (*types)[1])) continue;
        for (const Candidate& c : list) {
          if (!Fits(c.mask, (*types)[2])) continue;
          const std::array<const Candidate*, 3> picked = {&a, &b, &c};
          Method method;
          method.row = number;
          method.name = name;
          for (size_t i = 0; i < 3; ++i) {
            method.masks[i] = picked[i]->mask;
            if (picked[i]->type) method.params.push_back(picked[i]->type);
          }
          bool covered = false;
          for (size_t index : made) {
            const Method& earlier = methods[index];
            bool contains = true;
            for (size_t i = 0; i < 3; ++i) contains = contains && Fits(method.masks[i], earlier.masks[i]);
            // Containment counts in one direction only: for r/m32, REG32 and MEM32 are made first,
            // EAX is dropped as part of REG32, and the wider R_M32 is still added. Equal parameter
            // lists are dropped even when the masks differ, as with char at 0x6 and 0x16, since
            // C++ cannot declare both overloads.
            if (contains || earlier.params == method.params) {
              covered = true;
              break;
            }
          }
          if (covered) continue;
          made.push_back(methods.size());
          methods.push_back(method);
        }
      }
    }
  }
  return methods;
}

// Gives "(REG32,int)" without spaces, and "()" for a method without parameters.
inline std::string ParamList(const std::vector<std::string>& params) {
  std::string text = "(";
  for (size_t i = 0; i < params.size(); ++i) text += (i ? "," : "") + params[i];
  return text + ")";
}

}  // namespace TableFile
