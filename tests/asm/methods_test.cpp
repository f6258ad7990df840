// The generated instruction methods must be exactly the expected list, row by row, in order.
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "asm/Assembler.h"
#include "asm/InstructionSet.h"
#include "support/TestGuest.h"

namespace {

// Checks the method table included at build time against two independent sources: a text file of
// expected rows, and the header that the instruction set writes at run time. Both tests reduce
// their source to row number, method name and parameter types, the same three values a table entry
// holds. The first test groups entries by row, so it fixes the order of overloads within a row but
// not the order of rows. The second compares flat lists, so there the order of the whole table
// counts.
struct MethodEntry {
    int row;
    const char* name;
    const char* params;
};

const MethodEntry kGenerated[] = {
#include "asm/MethodList.inc"
};

std::string trim(const std::string& text)
{
    // Text made up only of blanks has no first non-blank, so it must return early; substr would
    // throw on npos.
    const auto b = text.find_first_not_of(' ');
    const auto e = text.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
}

}  // namespace

TEST(Methods, GeneratedListMatchesTheExpectedRows)
{
    std::ifstream file(VQ_SOURCE_DIR "/tests/asm/expected_methods.txt");
    ASSERT_TRUE(file.good());
    // row -> (method name, parameter lists in declaration order)
    std::map<int, std::pair<std::string, std::vector<std::string>>> expected;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::stringstream cells(line);
        std::string row, mnemonic, methods;
        std::getline(cells, row, '|');
        std::getline(cells, mnemonic, '|');
        // No delimiter here: the last cell takes the rest of the line, and the overloads in it are
        // separated by whitespace.
        std::getline(cells, methods);
        std::string name;
        for (char c : trim(mnemonic)) name += c == ' ' ? '_' : static_cast<char>(std::tolower(c));
        std::vector<std::string> lists;
        methods = trim(methods);
        // A row marked "none" is still stored, with an empty list, so a method generated for it
        // shows up as a mismatch.
        if (methods != "none") {
            std::stringstream ms(methods);
            std::string one;
            while (ms >> one) lists.push_back(one.substr(1, one.size() - 2));
        }
        expected[std::stoi(row)] = {name, lists};
    }
    ASSERT_FALSE(expected.empty());

    std::map<int, std::vector<std::string>> generated;
    for (const MethodEntry& m : kGenerated) {
        // Must come before expected[m.row], which would insert an empty entry for an unknown row.
        ASSERT_TRUE(expected.count(m.row)) << "method for unexpected row " << m.row;
        EXPECT_EQ(m.name, expected[m.row].first) << "row " << m.row;
        generated[m.row].push_back(m.params);
    }
    for (const auto& [row, entry] : expected) {
        // For a row without generated methods, operator[] yields an empty list, which equals only
        // a "none" row.
        EXPECT_EQ(generated[row], entry.second) << "row " << row << " (" << entry.first << ")";
    }
}

TEST(Methods, RunTimeGeneratorAgreesWithTheBuild)
{
    // Two implementations of the expansion rule: the build's script and the instruction set's own.
    char path[] = "/tmp/vq_intrinsics_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Only the unique file name is needed, as the generator gets a path, not a descriptor.
    close(fd);
    // The instruction set is shared and exists only while some Assembler does; without this one,
    // instructionSet() could return null.
    Asm::Assembler keepSetAlive(TestGuest());
    ASSERT_TRUE(Asm::Assembler::instructionSet()->generateIntrinsics(path));
    std::ifstream file(path);
    std::string line;
    std::vector<std::string> written;
    while (std::getline(file, line)) {
        if (line.rfind("enc ", 0) != 0) continue;
        // enc name(T a,T b){return x86(row,...);}
        const std::string name = line.substr(4, line.find('(') - 4);
        std::string params;
        std::stringstream list(line.substr(line.find('(') + 1, line.find(')') - line.find('(') - 1));
        std::string one;
        while (std::getline(list, one, ',')) params += (params.empty() ? "" : ",") + one.substr(0, one.rfind(' '));
        const std::size_t at = line.find("x86(") + 4;
        // stoi stops at the first non-digit, so "12,a,b)" gives row 12.
        const int row = std::stoi(line.substr(at));
        written.push_back(std::to_string(row) + " " + name + "(" + params + ")");
    }
    std::remove(path);
    std::vector<std::string> built;
    for (const MethodEntry& m : kGenerated) built.push_back(std::to_string(m.row) + " " + m.name + "(" + m.params + ")");
    EXPECT_EQ(written, built);
    EXPECT_FALSE(Asm::Assembler::instructionSet()->generateIntrinsics("/nonexistent/dir/x.hpp"));
}
