#include "engine/core/ConsoleVar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/core/Console.h"

namespace {

// One address serves whichever type a case selects. The 8-byte text member leaves room for seven
// characters and the terminator.
union Storage {
  int8_t c;
  int16_t s;
  uint16_t us;
  int32_t i;
  float f;
  double d;
  char text[8];
};

}  // namespace

// Integers that don't fit keep their low bits: 300 - 256 gives 44 in a char, and 40000 - 65536
// gives -25536 in a short.
TEST(ConsoleVar, SetToTextAndPrintByType) {
  struct Case {
    int32_t type;
    const char* set;
    const char* text;
    const char* printed;
  } cases[] = {
      {Console::kCharVar, "300", "44", "v: 44"},
      {Console::kCharVar, "-129", "127", "v: 127"},
      {Console::kShortVar, "40000", "-25536", "v: -25536"},
      {Console::kUShortVar, "-1", "65535", "v: 65535"},
      {Console::kIntVar, "12;", "12", "v: 12"},
      {Console::kIntVar, "junk", "0", "v: 0"},
      {Console::kIntVar, "99999999999", "1215752191", "v: 1215752191"},  // wraps, no overflow
      {Console::kFloatVar, "0.5", "0.500000", "v: 0.500000"},
      {Console::kFloatVar, "1e300", "inf", "v: inf"},
      {Console::kDoubleVar, "0.5", "0.500000000000000000", "v: 0.500000"},
      {Console::kStringVar, "abcdefghij", "\"abcdefg\"", "v: abcdefg"},
      {Console::kStringVar, "\"x y\";more", "\"x y\"", "v: x y"},
      {Console::kStringVar, "word;rest", "\"word\"", "v: word"},
      {Console::kStringVar, "\"x y\"", "\"x y\"", "v: x y"},
  };
  Console::Console console;
  console.SetSettingsFile(nullptr);
  for (const Case& c : cases) {
    Storage st{};
    std::unique_ptr<Console::VarRef> v(Console::MakeVar(c.type, &st, "v", sizeof st.text));
    ASSERT_NE(v, nullptr);
    v->Set(c.set);
    EXPECT_STREQ(v->ToText(), c.text) << c.set;
    // Print differs from ToText: strings lose their quotes and doubles show fewer decimals.
    v->Print(&console);
    EXPECT_STREQ(console.GetLine(0), c.printed) << c.set;
    // The settings text reads back to the same value.
    const std::string text = v->ToText();
    // Fresh storage, so a match can come only from the text just read.
    Storage again{};
    std::unique_ptr<Console::VarRef> w(Console::MakeVar(c.type, &again, "v", sizeof again.text));
    w->Set(text.c_str());
    EXPECT_STREQ(w->ToText(), c.text) << c.set;
  }
  EXPECT_EQ(Console::MakeVar(1, nullptr, "x", 0), nullptr);
  EXPECT_EQ(Console::MakeVar(5, nullptr, "x", 0), nullptr);
}

TEST(ConsoleVar, StringSetKeepsTheBufferTerminated) {
  char buf[8] = "keep";
  Console::StringVar v(buf, "s", sizeof buf);
  // Without a closing quote the old value stays.
  v.Set("\"only one quote");
  EXPECT_STREQ(buf, "keep");
  v.Set("\"123456789\"");
  EXPECT_STREQ(buf, "1234567");
  v.Set("abcdefg;");
  EXPECT_STREQ(buf, "abcdefg");
  // Seven characters fit exactly; the eighth is dropped to keep the terminator.
  v.Set("abcdefgh;");
  EXPECT_STREQ(buf, "abcdefg");
  v.Set("");
  EXPECT_STREQ(buf, "");

  // ToText results share one buffer: the second overwrites the first.
  int32_t a = 1, b = 2;
  Console::IntVar va(&a, "a"), vb(&b, "b");
  const char* first = va.ToText();
  vb.ToText();
  EXPECT_STREQ(first, "2");
}

TEST(ConsoleVar, WatchedValuesReportEveryChange) {
  Console::CreateConsole();
  Console::theConsole->SetSettingsFile(nullptr);
  {
    // The inner scope destroys the watched values while the console still exists to receive their
    // last lines.
    Console::WatchedInt hp(5, "hp");
    EXPECT_STREQ(Console::theConsole->GetLine(0), "hp initialized as 5");
    hp += 3;
    EXPECT_STREQ(Console::theConsole->GetLine(0), "hp change from 5 to 8");
    hp *= 2;
    hp -= 1;
    hp = 20;
    hp /= 3;
    EXPECT_STREQ(Console::theConsole->GetLine(0), "hp change from 20 to 6");
    // Dividing by zero leaves the value at 6.
    hp /= 0;
    EXPECT_EQ(int32_t(hp), 6);
    Console::WatchedChar c(100, "c");
    // 100 + 100 is 200, which wraps to 200 - 256 = -56.
    c += 100;
    EXPECT_STREQ(Console::theConsole->GetLine(0), "c change from 100 to -56");
  }
  // Locals are destroyed in reverse order, so hp goes after c and its line is the newest.
  EXPECT_STREQ(Console::theConsole->GetLine(0), "hp destroyed");
  Console::DestroyConsole();
  Console::WatchedInt quiet(1, "quiet");  // no console: nothing happens
  quiet += 1;
  EXPECT_EQ(int32_t(quiet), 2);
}
