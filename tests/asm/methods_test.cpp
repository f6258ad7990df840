// The generated instruction methods must be exactly the expected list, row by row, in order.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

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
        std::getline(cells, methods);
        std::string name;
        for (char c : trim(mnemonic)) name += c == ' ' ? '_' : static_cast<char>(std::tolower(c));
        std::vector<std::string> lists;
        methods = trim(methods);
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
        ASSERT_TRUE(expected.count(m.row)) << "method for unexpected row " << m.row;
        EXPECT_EQ(m.name, expected[m.row].first) << "row " << m.row;
        generated[m.row].push_back(m.params);
    }
    for (const auto& [row, entry] : expected) {
        EXPECT_EQ(generated[row], entry.second) << "row " << row << " (" << entry.first << ")";
    }
}
