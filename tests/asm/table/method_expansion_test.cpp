// The instruction methods follow from the table rows alone; these tests hold the rows of the
// low part of the table (AAA to HADDPD) against the method list the assembler must offer.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "asm/table/TableFile.h"

namespace {

// Each line of this list that is neither blank nor a # comment must equal, character for
// character, a line built by SlotOrderLines.
const std::string kExpected = std::string(VQ_SOURCE_DIR) + "/tests/asm/table/methods_0000_0485.txt";

// Rows 0 to 485 of the table.
std::map<int, TableFile::Row> LowRows() {
  std::map<int, TableFile::Row> rows;
  // A fatal assertion returns without a value, so it cannot be used in a function that returns a
  // map. After a failed read the caller still gets whatever rows there are, and its own checks
  // must catch that.
  EXPECT_EQ(TableFile::ReadTree(VQ_SOURCE_DIR, rows), "");
  // Erasing invalidates the iterator, so the loop continues from the one that erase returns and
  // steps forward itself only when the row is kept.
  for (auto it = rows.begin(); it != rows.end();) it = it->first > 485 ? rows.erase(it) : std::next(it);
  return rows;
}

// Writes row numbers as ascending ranges. Duplicates go first, since several overloads may encode
// one row: 3, 2, 3, 5 becomes 2, 3, 5 and then "2-3, 5". The copy taken by value is sorted, not
// the caller's list.
std::string RowRanges(std::vector<int> rows) {
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  std::string text;
  for (size_t i = 0; i < rows.size();) {
    size_t j = i;
    while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += std::to_string(rows[i]);
    if (j > i) text += "-" + std::to_string(rows[j]);
    i = j + 1;
  }
  return text;
}

// One line per method name in virtual-table order: names in order of first declaration, each
// name's overloads last-declared first.
std::vector<std::string> SlotOrderLines(const std::vector<TableFile::Method>& methods) {
  // The map iterates alphabetically, so this list alone keeps the order of first declaration.
  std::vector<std::string> names;
  std::map<std::string, std::vector<const TableFile::Method*>> byName;
  for (const TableFile::Method& m : methods) {
    // This test has to come before the next line, whose operator[] creates the entry and would
    // make every name look already seen.
    if (!byName.count(m.name)) names.push_back(m.name);
    byName[m.name].push_back(&m);
  }
  std::vector<std::string> lines;
  for (const std::string& name : names) {
    std::vector<const TableFile::Method*>& group = byName[name];
    std::reverse(group.begin(), group.end());
    std::vector<int> rows;
    std::string params;
    for (const TableFile::Method* m : group) {
      rows.push_back(m->row);
      params += (params.empty() ? "" : " ") + TableFile::ParamList(m->params);
    }
    lines.push_back(name + " | " + RowRanges(rows) + " | " + params);
  }
  return lines;
}

std::vector<std::string> ExpectedLines() {
  std::ifstream in(kExpected);
  // If the file cannot be opened the result is empty, and the caller's check for an empty list
  // then ends the test.
  EXPECT_TRUE(in.good()) << kExpected;
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  return lines;
}

// Returns the first match or null. The pointer refers into the given vector, so callers must keep
// that vector in a variable that outlives it, not pass a temporary.
const TableFile::Method* Find(const std::vector<TableFile::Method>& methods, const std::string& name,
                              const std::string& params) {
  for (const TableFile::Method& m : methods)
    if (m.name == name && TableFile::ParamList(m.params) == params) return &m;
  return nullptr;
}

TEST(MethodExpansion, LowRowsYieldExactlyTheMethodList) {
  const std::map<int, TableFile::Row> rows = LowRows();
  // Keys are unique, so 486 rows running from 0 to 485 leave no room for a gap.
  ASSERT_EQ(rows.size(), 486u);
  EXPECT_EQ(rows.begin()->first, 0);
  EXPECT_EQ(rows.rbegin()->first, 485);
  std::string error;
  const std::vector<TableFile::Method> methods = TableFile::Expand(rows, &error);
  ASSERT_EQ(error, "");

  const std::vector<std::string> got = SlotOrderLines(methods);
  const std::vector<std::string> expected = ExpectedLines();
  ASSERT_FALSE(expected.empty());
  // Runs to the longer of the two lists, so surplus names on either side are reported too. One
  // extra or absent name shifts all lines after it, so the first mismatch is the one to look at.
  for (size_t i = 0; i < std::max(got.size(), expected.size()); ++i) {
    const std::string g = i < got.size() ? got[i] : "(missing)";
    const std::string e = i < expected.size() ? expected[i] : "(none)";
    EXPECT_EQ(g, e) << "method name #" << i;
  }
}

// Where one name has several rows, the row a method encodes decides the bytes; these are the
// cases callers depend on.
TEST(MethodExpansion, MethodsSelectTheirRows) {
  struct Case {
    const char* name;
    const char* params;
    int row;
  };
  // Several parameter lists may share a row: adc with (AL,char) and with (REG8,char) both give row
  // 15, the general r/m8 form, rather than the short AL form in row 25.
  const Case cases[] = {
      {"aad", "()", 2},           {"aad", "(int)", 3},         {"aad", "(REF)", 3},
      {"adc", "(AL,char)", 15},   {"adc", "(CL,char)", 15},    {"adc", "(REG8,char)", 15},
      {"adc", "(REG16,char)", 16}, {"adc", "(REG32,int)", 17}, {"add", "(REG32,int)", 39},
      {"add", "(REG32,REG32)", 30}, {"add", "(REG32,MEM32)", 36}, {"lock_add", "(MEM16,char)", 43},
      {"bound", "(REG16,MEM8)", 82}, {"call", "(REF)", 117},   {"call", "(MEM32)", 119},
      {"cmovnae", "(REG16,REG16)", 133}, {"cmovnae", "(REG32,MEM32)", 163},
      {"cmp", "(AL,char)", 195},  {"cmpsd", "()", 223},        {"cmpsd", "(XMMREG,MEM64,char)", 236},
      {"cmpps", "(XMMREG,R_M128,char)", 212},
      {"fadd", "(MEM32)", 306},   {"fadd", "(MEM64)", 307},    {"fadd", "(FPUREG)", 308},
      {"fadd", "(ST0,FPUREG)", 309}, {"fadd", "(FPUREG,ST0)", 310},
      {"fcomp", "(MEM32)", 337},  {"fdiv", "(MEM32)", 352},    {"fld", "(MEM32)", 400},
      {"fmul", "()", 414},        {"fmul", "(MEM32)", 412},    {"fmulp", "()", 420},
      {"fstp", "(MEM32)", 438},   {"fstsw", "(AX)", 446},      {"fstsw", "(MEM16)", 445},
      {"fsub", "(MEM32)", 449},   {"fxch", "()", 477},         {"fxch", "(FPUREG)", 478},
      {"fxch", "(FPUREG,ST0)", 479}, {"fxch", "(ST0,FPUREG)", 480},
  };
  const std::vector<TableFile::Method> methods = TableFile::Expand(LowRows());
  for (const Case& c : cases) {
    const TableFile::Method* m = Find(methods, c.name, c.params);
    ASSERT_NE(m, nullptr) << c.name << c.params;
    EXPECT_EQ(m->row, c.row) << c.name << c.params;
  }
}

// The forms that no method reaches: the short accumulator and sign-extended byte forms.
TEST(MethodExpansion, ShortFormsHaveNoMethod) {
  const std::map<int, TableFile::Row> rows = LowRows();
  const std::vector<TableFile::Method> methods = TableFile::Expand(rows);
  std::set<int> reached;
  for (const TableFile::Method& m : methods) reached.insert(m.row);
  std::set<int> unreached;
  for (const auto& [number, row] : rows)
    if (!reached.count(number)) unreached.insert(number);
  const std::set<int> expected = {18, 19, 23, 24, 25, 26, 27, 40, 41, 45, 46, 47, 48, 49,
                                  68, 69, 73, 74, 75, 76, 77, 198, 199, 200, 201, 202};
  // Equality works in both directions: a row that loses its last method fails, and so does a
  // listed row that gains one.
  EXPECT_EQ(unreached, expected);
  // Checks that each listed row belongs there for one of two reasons: row 18 has opcode 83
  // followed by a ModRM digit, while row 25 names AL as its first operand.
  for (int number : expected) {
    const TableFile::Row& row = rows.at(number);
    const bool signExtended = row.encoding.find("83 /") != std::string::npos;
    const std::string first = TableFile::OperandWords(row.syntax).at(0);
    const bool accumulator = first == "AL" || first == "AX" || first == "EAX";
    EXPECT_TRUE(signExtended || accumulator) << "row " << number << " " << row.encoding;
  }
}

// The whole table gives the full interface.
TEST(MethodExpansion, WholeTableYieldsEveryMethod) {
  std::map<int, TableFile::Row> rows;
  ASSERT_EQ(TableFile::ReadTree(VQ_SOURCE_DIR, rows), "");
  ASSERT_EQ(rows.size(), 1257u);
  EXPECT_EQ(rows.rbegin()->first, 1256);
  std::set<std::string> mnemonics;
  for (const auto& [number, row] : rows) {
    std::string upper;
    // The cast is needed because toupper is undefined for negative char values. Folding case makes
    // spellings that differ only in case count as one mnemonic.
    for (char c : row.mnemonic) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    mnemonics.insert(upper);
  }
  EXPECT_EQ(mnemonics.size(), 641u);
  std::string error;
  const std::vector<TableFile::Method> methods = TableFile::Expand(rows, &error);
  ASSERT_EQ(error, "");
  // This counts overloads, not names. The totals in this test are tied together: adding a row
  // changes the row count, and may change the last number, the mnemonic count and this one.
  EXPECT_EQ(methods.size(), 2685u);
}

}  // namespace
