// Text from peers and files: each control byte of the game's one-byte text becomes a '?', the
// length kept, and the text as the logs write it is one plain line whatever a peer sent.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/PlainText.h"
#include "platform/SystemText.h"
#include "support/PlainLine.h"

namespace {

struct Case {
  const char* what;
  std::string sent;
  std::string shown;
};

const Case kCases[] = {
    {"letters, signs and Latin-1 letters as typed", "Zo\xeb caf\xe9 \xa0\xbf\xff ~!", "Zo\xeb caf\xe9 \xa0\xbf\xff ~!"},
    {"C0 controls", "a\nb\rc\td\x1b[2J\x01", "a?b?c?d?[2J?"},
    {"delete", "rub\x7fout", "rub?out"},
    {"raw C1 controls", "\x85next \x9b""2J \x80\x9f", "?next ?2J ??"},
    {"C1 controls as UTF-8", "\xc2\x85x\xc2\x9b""2J", "\xc2?x\xc2?2J"},
    {"line and paragraph separators", "a\xe2\x80\xa8" "b\xe2\x80\xa9" "c", "a\xe2?\xa8" "b\xe2?\xa9" "c"},
    {"a right-to-left override", "\xe2\x80\xaegpj.exe", "\xe2?\xaegpj.exe"},
    {"direction marks, embeddings and isolates",
     "\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\xaa\xe2\x80\xac\xe2\x81\xa6\xe2\x81\xa9\xd8\x9c",
     "\xe2??\xe2??\xe2?\xaa\xe2?\xac\xe2?\xa6\xe2?\xa9\xd8?"},
    {"a lone continuation byte", "\x80x\xbfy", "?x\xbfy"},
    {"a sequence cut at the end", "end\xe2\x82", "end\xe2?"},
    {"overlong forms", "\xc0\xaf\xe0\x80\xaf", "\xc0\xaf\xe0?\xaf"},
    {"a surrogate", "\xed\xa0\x80\xed\xbf\xbf", "\xed\xa0?\xed\xbf\xbf"},
};

TEST(PlainText, EachControlByteBecomesOneQuestionMarkAndTheLogsGetOnePlainLine) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string shown = Core::PlainText(c.sent);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(shown.size(), c.sent.size());
    EXPECT_TRUE(IsPlainLine(Platform::SystemText(shown))) << Platform::SystemText(shown);
    // A fixed field: cleaned up to its terminator, the bytes after it left alone.
    char field[32] = {};
    std::memcpy(field, c.sent.data(), c.sent.size());
    field[c.sent.size() + 1] = '\n';
    Core::MakePlain(field, sizeof field);
    EXPECT_EQ(std::string(field), c.shown);
    EXPECT_EQ(field[c.sent.size() + 1], '\n');
  }
}

TEST(PlainText, AFieldWithoutTerminatorIsCleanedToItsEndAndNoFurther) {
  char record[12] = "\x85""bc\x1b""efgh";
  record[8] = '\x9b';  // the field's last byte: no terminator within it
  record[9] = '\n';    // the next field's
  Core::MakePlain(record, 9);
  EXPECT_EQ(std::string(record, 10), std::string("?bc?efgh?\n", 10));
}

TEST(PlainText, ATextOfSeveralLinesKeepsItsLineFeedsOnly) {
  EXPECT_EQ(Core::PlainLines("one\r\ntwo\x85\n\x1b[Athree\n"), "one?\ntwo?\n?[Athree\n");
}

TEST(PlainText, TheSystemGetsEachByteAsTheCharacterTheFontsDraw) {
  EXPECT_EQ(Platform::SystemText("plain ASCII ~"), "plain ASCII ~");
  EXPECT_EQ(Platform::SystemText("Zo\xeb \xa0\xff"), "Zo\xc3\xab \xc2\xa0\xc3\xbf");
  // A peer's UTF-8, cleaned, is shown byte by byte: never as the character it encoded.
  EXPECT_EQ(Platform::SystemText(Core::PlainText("\xe2\x80\xae")), "\xc3\xa2?\xc2\xae");
}

}  // namespace
