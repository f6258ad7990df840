/*
 * Runs text commands: a text is cut into statements at ';', and the first word of each is looked
 * up among the registered variables, functions and macros. Execute looks up and runs one statement
 * after another, while Compile turns a text into a Command list for a macro to run later. Both go
 * through ScanStatement and Classify, and running passes through Enter and Step, whose shared
 * counters bound nesting and total work. Printed lines enter a history, newest first, from which
 * FlushLog writes the log in batches under printLock_. SaveSettings writes variables and macros as
 * statements that Execute can read back.
 */
#include "engine/core/Console.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "engine/core/FileSys.h"
#include "engine/core/PlainText.h"
#include "platform/HostFiles.h"
#include "platform/MessageBox.h"
#include "platform/SystemText.h"

namespace Console {

// Null before CreateConsole and again once DestroyConsole has begun, so users must test it.
Console* theConsole = nullptr;

namespace {

// Sixteen nested entries pass Enter and the seventeenth is refused, which stops a macro that runs
// itself.
constexpr int kMaxDepth = 16;
// Commands one line typed, bound or read may run in all, through every macro and file it
// reaches: macros that each run others twice would otherwise run 2^16 times over.
constexpr uint32_t kMaxSteps = 100000;
// A larger file is refused as a whole by ExecFile, never run in part.
constexpr uint32_t kMaxExecSize = 16u * 1024 * 1024;

// The ';' that ends the statement starting at from, skipping over double-quoted text;
// npos when there is none. A quote that never closes quotes nothing: it would swallow every
// statement after it, and a settings file written back from it would grow at each start.
size_t FindStatementEnd(const std::string& s, size_t from) {
  bool quoted = false;
  size_t opened = 0;
  for (size_t i = from; i < s.size(); ++i) {
    if (s[i] == '"') {
      quoted = !quoted;
      opened = i;
    } else if (s[i] == ';' && !quoted) {
      return i;
    }
  }
  // With a quote still open the search starts again at that quote: in 'a "b; c' the quote is at 2
  // and the ';' at 4 ends the statement after all.
  return quoted ? s.find(';', opened) : std::string::npos;
}

// Only line ends at the very end go; one inside the value stays, since a line break alone does not
// end a statement.
std::string TrimLineEnd(std::string v) {
  while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
  return v;
}

// Looks at the first four letters only, so a longer word that begins with them passes too. Execute
// asks this only after Classify has found no registered name.
bool StartsWithBind(const std::string& s, size_t at, size_t end) {
  static const char kWord[] = "bind";
  if (end - at < 4) return false;
  for (int i = 0; i < 4; ++i)
    if (Platform::FoldCase(s[at + size_t(i)]) != kWord[i]) return false;
  return true;
}

}  // namespace

// Offsets into the scanned text, not copies, so Token and Value must be given the same string that
// ScanStatement was. A blank of npos means the name stands alone, which Classify tells apart from
// a name followed by an empty value.
struct Console::Statement {
  size_t start = 0;
  size_t tokenEnd = 0;
  size_t end = 0;                      // the ';' or the end of the text
  size_t blank = std::string::npos;    // first blank inside the statement
  std::string Token(const std::string& s) const { return s.substr(start, tokenEnd - start); }
  std::string Value(const std::string& s) const {
    return blank == std::string::npos ? std::string() : TrimLineEnd(s.substr(blank + 1, end - blank - 1));
  }
};

namespace {

Console::Statement ScanStatement(const std::string& s, size_t pos);

}  // namespace

Console::Console() {
  // Verbose is off during the registration, so that the console's own function adds no line to the
  // history.
  const bool wasVerbose = verbose_;
  verbose_ = false;
  RegisterFunction(
      [this](const Argument* args, int32_t) { ExecFile(args[0].text); }, 1, "exec");
  verbose_ = wasVerbose;
}

Console::~Console() {
  // The settings first, so that a failure to write them reaches the log.
  SaveSettings(settingsFile_.c_str());
  FlushLog();
}

// Each '\n' ends a line and one '\r' before it is dropped. "a\n" gives the single line "a", and an
// empty text gives one empty line.
void Console::Print(const char* text) {
  if (!text) return;
  std::lock_guard<std::recursive_mutex> lock(printLock_);
  const char* p = text;
  for (;;) {
    const char* lf = std::strchr(p, '\n');
    if (!lf) {
      // The rest after a final line break is no line of its own.
      if (*p || p == text) AddLine(p, std::strlen(p));
      return;
    }
    size_t length = size_t(lf - p);
    if (length > 0 && p[length - 1] == '\r') --length;
    AddLine(p, length);
    p = lf + 1;
  }
}

void Console::AddLine(const char* text, size_t length) {
  // Whatever printed it (a peer's name in a drop line, a file name from a folder), the line
  // is one plain line in the console and its log.
  history_.emplace_front(Core::PlainText(std::string(text, std::min(length, size_t(kLineSize - 1)))));
  while (int(history_.size()) > historyMax_) history_.pop_back();
  if (!logEnabled_) return;
  // logPending_ counts the newest history lines that are not in the log yet; FlushLog takes
  // exactly those and sets it back to 0.
  if (++logPending_ >= logBatch_) FlushLog();
}

const char* Console::GetLine(int n) const {
  std::lock_guard<std::recursive_mutex> lock(printLock_);
  if (n < 0 || n >= int(history_.size())) return nullptr;
  return history_[size_t(n)].c_str();
}

// Starts the count of logged bytes that FlushLog holds against its bound: 12 after a cleaned file,
// the present size when an existing file is continued, otherwise 0. The failure message is also
// armed again here.
void Console::StartLog(bool enable, const char* name, int32_t batch, bool clean) {
  std::lock_guard<std::recursive_mutex> lock(printLock_);
  logEnabled_ = enable;
  if (!enable) return;
  logFileName_ = name ? name : "";
  // Pending lines are taken from the history, so a batch never outgrows it.
  logBatch_ = std::clamp(batch, 1, historyMax_);
  logPending_ = 0;
  logBytes_ = 0;
  logFailureSaid_ = false;
  FileSys::File f;
  if (clean) {
    bool written = false;
    // A device is opened for append instead of being rewritten, and its bytes are not counted as
    // file size.
    const int mode = FileSys::IsDevice(logFileName_.c_str()) ? FileSys::File::kAppend : FileSys::File::kWrite;
    if (f.Open(logFileName_.c_str(), mode, true)) {
      f.Write("Log Cleaned\n", 12);
      written = f.Close();
    }
    if (written && mode == FileSys::File::kWrite) logBytes_ = 12;
    if (!written) LogNotWritten(f);
  } else if (f.Open(logFileName_.c_str(), FileSys::File::kRead, false) && !f.IsArchiveMember()) {
    logBytes_ = f.GetSize();
  }
}

// Puts ".old" before the extension: "log.txt" becomes "log.old.txt". A dot that belongs to a
// folder is no extension, so "logs.d/run" becomes "logs.d/run.old".
std::string Console::OldLogName(const std::string& name) {
  const size_t dot = name.rfind('.');
  const size_t slash = name.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name + ".old";
  return name.substr(0, dot) + ".old" + name.substr(dot);
}

void Console::FlushLog() {
  std::lock_guard<std::recursive_mutex> lock(printLock_);
  if (!logEnabled_ || logPending_ == 0) return;
  const int pending = std::min(logPending_, int(history_.size()));
  // Cleared before the file is opened, so a batch that cannot be written is given up and not tried
  // again with the next one.
  logPending_ = 0;
  // The file is read as UTF-8, whatever a line holds above 0x7f.
  std::string batchText;
  // The history is newest first, so counting down from pending - 1 to 0 puts the lines into the
  // file in the order they were printed.
  for (int i = pending - 1; i >= 0; --i) batchText += Platform::SystemText(history_[size_t(i)]) + '\n';
  const uint64_t batch = batchText.size();
  // Whatever prints (a peer's chat, a flood of refusals), the log never fills the disk: past
  // its bound the file becomes the one old copy and a new one starts.
  if (logBytes_ > 0 && logBytes_ + batch > kLogLimitBytes) {
    if (!FileSys::RenameFile(logFileName_.c_str(), OldLogName(logFileName_).c_str(), true)) {
      // No copy can be kept: the bound holds all the same.
      FileSys::File fresh;
      if (fresh.Open(logFileName_.c_str(), FileSys::File::kWrite, true)) fresh.Close();
    }
    logBytes_ = 0;
  }
  FileSys::File f;
  if (!f.Open(logFileName_.c_str(), FileSys::File::kAppend, true)) {
    LogNotWritten(f);
    return;
  }
  f.Write(batchText.data(), uint32_t(batchText.size()));
  const bool device = f.IsDevice();
  if (!f.Close()) LogNotWritten(f);
  if (!device) logBytes_ += batch;
}

// Speaks once for each StartLog, however many batches fail after it.
void Console::LogNotWritten(const FileSys::File& file) {
  if (logFailureSaid_) return;
  logFailureSaid_ = true;
  // Not through Print: the line would go to the same log.
  std::fprintf(stderr, "Log file %s not written: %s\n", logFileName_.c_str(),
               file.HadError() ? file.ErrorText().c_str() : "it cannot be opened");
}

// The lengths are compared first, so a mere prefix does not match and the token needs no
// terminator. Every lookup by name comes through here and follows caseSensitive_.
bool Console::NameMatches(const std::string& entry, const char* token, size_t length) const {
  if (entry.size() != length) return false;
  for (size_t i = 0; i < length; ++i) {
    const char a = entry[i], b = token[i];
    if (caseSensitive_ ? a != b : Platform::FoldCase(a) != Platform::FoldCase(b)) return false;
  }
  return true;
}

// Gives an index, since Commands keep variables by index. RegisterVariable replaces an entry in
// its own slot, which keeps those indexes right.
int Console::FindVariableIndex(const char* token, size_t length) const {
  for (size_t i = 0; i < variables_.size(); ++i)
    if (NameMatches(variables_[i]->Name(), token, length)) return int(i);
  return -1;
}

FunctionEntry* Console::FindFunction(const char* token, size_t length) const {
  for (const auto& f : functions_)
    if (NameMatches(f->name, token, length)) return f.get();
  return nullptr;
}

MacroEntry* Console::FindMacro(const char* token, size_t length) const {
  for (const auto& m : macros_)
    if (NameMatches(m->name, token, length)) return m.get();
  return nullptr;
}

VarRef* Console::FindVariable(const char* name) const {
  const int i = name ? FindVariableIndex(name, std::strlen(name)) : -1;
  return i < 0 ? nullptr : variables_[size_t(i)].get();
}
FunctionEntry* Console::FindFunction(const char* name) const {
  return name ? FindFunction(name, std::strlen(name)) : nullptr;
}
MacroEntry* Console::FindMacro(const char* name) const { return name ? FindMacro(name, std::strlen(name)) : nullptr; }

// The three tables share one set of names. The caller's own kind is left out of the test, so
// registering a name again as the same kind replaces it, while a clash with another kind is
// refused and reported even when verbose is off.
bool Console::NameTaken(const char* name, size_t length, Command::Kind own) {
  const char* taken = nullptr;
  if (own != Command::kCallFunction && FindFunction(name, length)) taken = "function";
  else if (own != Command::kRunMacro && FindMacro(name, length)) taken = "macro";
  else if (own != Command::kSetVariable && FindVariableIndex(name, length) >= 0) taken = "variable";
  if (taken) Printf("Name %s already registered as %s!", name, taken);
  return taken != nullptr;
}

void Console::RegisterVariable(void* target, int32_t type, const char* name, int32_t capacity) {
  if (!target || !name || !name[0]) return;
  const size_t length = std::strlen(name);
  if (NameTaken(name, length, Command::kSetVariable)) return;
  std::unique_ptr<VarRef> var = MakeVar(type, target, name, capacity);
  if (!var) {
    Platform::MessageBox("Error", "TYPE UNDEFINED!!!!", Platform::kMessageBoxOk | Platform::kMessageBoxIconError);
    return;
  }
  const int existing = FindVariableIndex(name, length);
  if (existing >= 0) variables_[size_t(existing)] = std::move(var);
  else variables_.push_back(std::move(var));
  if (verbose_) Printf("Var %s registered", name);
}

void Console::RegisterFunction(FunctionHandler handler, int32_t paramCount, const char* name) {
  if (!handler || !name || !name[0]) return;
  // Call copies the arguments into an array of kMaxParams, so no function may ask for more.
  if (paramCount < 0 || paramCount > kMaxParams) {
    Printf("Function %s takes at most %i parameters!", name, kMaxParams);
    return;
  }
  const size_t length = std::strlen(name);
  if (NameTaken(name, length, Command::kCallFunction)) return;
  if (FunctionEntry* f = FindFunction(name, length)) {
    // Changed in place because compiled Commands point at this entry. They call the new handler
    // with the arguments they were compiled with, whatever the new parameter count is.
    f->handler = std::move(handler);
    f->paramCount = paramCount;
  } else {
    auto entry = std::make_unique<FunctionEntry>();
    entry->handler = std::move(handler);
    entry->paramCount = paramCount;
    entry->name = name;
    functions_.push_back(std::move(entry));
  }
  if (verbose_) Printf("Function %s registered", name);
}

void Console::RegisterMacro(CommandList commands, const char* name) {
  if (!name || !name[0]) return;
  const size_t length = std::strlen(name);
  if (NameTaken(name, length, Command::kRunMacro)) return;
  auto list = std::make_shared<const CommandList>(std::move(commands));
  if (MacroEntry* m = FindMacro(name, length)) {
    // Only the shared pointer is swapped. A run already in progress holds the old list through
    // RunMacro and finishes it.
    m->commands = std::move(list);
  } else {
    auto entry = std::make_unique<MacroEntry>();
    entry->commands = std::move(list);
    entry->name = name;
    macros_.push_back(std::move(entry));
  }
  if (verbose_) Printf("Macro %s registered", name);
}

namespace {

Console::Statement ScanStatement(const std::string& s, size_t pos) {
  Console::Statement st;
  st.start = pos;
  const size_t semi = FindStatementEnd(s, pos);
  st.end = semi == std::string::npos ? s.size() : semi;
  size_t t = pos;
  while (t < st.end && s[t] != ' ' && s[t] != ';') ++t;
  st.tokenEnd = t;
  const size_t blank = s.find(' ', pos);
  if (blank != std::string::npos && blank < st.end) st.blank = blank;
  return st;
}

// Past the statement's ';' and the separators after it; npos when no ';' follows.
size_t NextStatement(const std::string& s, size_t from) {
  const size_t semi = FindStatementEnd(s, from);
  if (semi == std::string::npos) return std::string::npos;
  size_t pos = semi + 1;
  while (pos < s.size() && (s[pos] == ' ' || s[pos] == ';' || s[pos] == '\n' || s[pos] == '\r')) ++pos;
  // After the last ';' this is s.size(), which the callers' loops take as the end. In "a 1;;\n b
  // 2" it goes straight from the first ';' to "b".
  return pos;
}

}  // namespace

// Arguments in order from after the first blank, each a quoted text or a number; false when
// the statement does not hold one for every parameter.
bool Console::ParseArguments(const std::string& s, const Statement& st, int32_t paramCount,
                             std::vector<StoredArgument>* out) const {
  out->clear();
  // Without a blank this wraps round to 0, which is harmless because the loop tests blank before
  // it uses p. A function with no parameters never enters the loop and succeeds.
  size_t p = st.blank + 1;
  for (int32_t i = 0; i < paramCount; ++i) {
    if (st.blank == std::string::npos || p >= st.end) return false;
    StoredArgument arg;
    size_t after = p;
    if (s[p] == '"') {
      // Quoted text may hold blanks. For 'say "a b" 2', p is 4 and the quote closes at 8, so the
      // search for the next blank starts at 9 and the number is read from 10.
      const size_t close = s.find('"', p + 1);
      if (close == std::string::npos || close > st.end) return false;
      arg.isText = true;
      arg.text = s.substr(p + 1, std::min(close - p - 1, size_t(kLineSize - 1)));
      after = close + 1;
    } else {
      // The word itself stays beside the number, for functions that take a bare name.
      size_t wordEnd = s.find(' ', p);
      if (wordEnd == std::string::npos || wordEnd > st.end) wordEnd = st.end;
      arg.text = TrimLineEnd(s.substr(p, std::min(wordEnd - p, size_t(kLineSize - 1))));
      arg.number = TextToFloat(s.substr(p, st.end - p).c_str());
    }
    out->push_back(std::move(arg));
    // Whatever follows the last parameter is ignored, so extra words do not make the statement
    // fail.
    if (i + 1 == paramCount) break;
    const size_t blank = s.find(' ', after);
    if (blank == std::string::npos || blank >= st.end) return false;
    p = blank + 1;
  }
  return true;
}

void Console::Call(const FunctionEntry& f, const std::vector<StoredArgument>& stored) {
  Argument args[kMaxParams];
  const int32_t count = std::min<int32_t>(int32_t(stored.size()), kMaxParams);
  for (int32_t i = 0; i < count; ++i) {
    args[i].isText = stored[size_t(i)].isText;
    args[i].number = stored[size_t(i)].number;
    // Points into the stored arguments, so the text lasts only as long as they do; a handler that
    // needs it later must copy it.
    args[i].text = stored[size_t(i)].text.c_str();
  }
  // A copy: the handler may re-register the function it runs.
  const FunctionHandler handler = f.handler;
  handler(args, count);
}

// Every true must be matched by one --depth_ in the caller; on false the depth is unchanged and
// the caller just returns. The counters start afresh only at depth 0, so a file or macro reached
// from a command spends the same budget as the text that started it.
bool Console::Enter() {
  if (depth_ == 0) {
    steps_ = 0;
    overrun_ = false;
  }
  if (!Step()) return false;
  if (depth_ >= kMaxDepth) {
    Print("Commands nested too deeply!");
    return false;
  }
  ++depth_;
  return true;
}

// Once the budget is spent, overrun_ keeps every later step refused until a new outermost Enter,
// and the message is printed only once. Running a macro costs a step for the command and another
// for its Enter.
bool Console::Step() {
  if (overrun_) return false;
  if (++steps_ <= kMaxSteps) return true;
  overrun_ = true;
  Print("Commands ran too long!");
  return false;
}

Console::Dispatch Console::Classify(const std::string& s, const Statement& st, Command* out) const {
  const std::string token = st.Token(s);
  const int var = FindVariableIndex(token.c_str(), token.size());
  if (var >= 0) {
    // Set before the blank is tested, since Execute needs the index for kShowVariable too.
    out->variable = size_t(var);
    if (st.blank == std::string::npos) return Dispatch::kShowVariable;
    out->kind = Command::kSetVariable;
    out->value = st.Value(s);
    return Dispatch::kCommand;
  }
  if (FunctionEntry* f = FindFunction(token.c_str(), token.size())) {
    // A function named without arguments is left alone.
    if (f->paramCount > 0 && st.blank == std::string::npos) return Dispatch::kNamedWithoutArguments;
    if (!ParseArguments(s, st, f->paramCount, &out->args)) return Dispatch::kBadArguments;
    out->kind = Command::kCallFunction;
    out->function = f;
    // Bit i says that argument i was quoted: text, number, text gives 1 | 4 = 5.
    for (size_t i = 0; i < out->args.size(); ++i)
      if (out->args[i].isText) out->stringMask |= uint8_t(1u << i);
    return Dispatch::kCommand;
  }
  // A macro takes no arguments; anything after its name is ignored.
  if (MacroEntry* m = FindMacro(token.c_str(), token.size())) {
    out->kind = Command::kRunMacro;
    out->macro = m;
    return Dispatch::kCommand;
  }
  return Dispatch::kUnknown;
}

void Console::Execute(const char* text) {
  if (!text) return;
  if (verbose_) Print(text);
  if (!Enter()) return;
  // A copy, so the commands may change or free the caller's text while the loop still reads it.
  const std::string s(text);
  size_t pos = 0;
  while (pos != std::string::npos && pos < s.size()) {
    const Statement st = ScanStatement(s, pos);
    size_t resumeFrom = st.start;
    Command c;
    // Each statement is looked up just before it runs, so it can use a macro that an earlier
    // statement of the same text has bound.
    const Dispatch d = Classify(s, st, &c);
    if (d == Dispatch::kShowVariable) {
      variables_[c.variable]->Print(this);
    } else if (d == Dispatch::kCommand) {
      RunCommand(c);
    } else if (d == Dispatch::kBadArguments) {
      if (verbose_) Print("Incorrect number of parameters on function!");
    } else if (d == Dispatch::kUnknown && StartsWithBind(s, st.start, st.tokenEnd)) {
      // Takes the form bind "name" "body". The four quotes are searched for in the whole text, and
      // the body ends at the next double quote, so quoting inside it must use single quotes.
      const size_t q1 = s.find('"', st.start + 4);
      const size_t q2 = q1 == std::string::npos ? q1 : s.find('"', q1 + 1);
      const size_t q3 = q2 == std::string::npos ? q2 : s.find('"', q2 + 1);
      const size_t q4 = q3 == std::string::npos ? q3 : s.find('"', q3 + 1);
      // With fewer than four quotes the rest of the text is dropped; the break still reaches
      // --depth_.
      if (q4 == std::string::npos) break;
      const std::string name = s.substr(q1 + 1, q2 - q1 - 1);
      const std::string body = s.substr(q3 + 1, q4 - q3 - 1);
      if (macroHandler_) macroHandler_(this, name.c_str(), body.c_str());
      // Resumes behind the closing quote, so that no ';' of the body is taken for the end of the
      // bind.
      resumeFrom = q4 + 1;
    } else if (d == Dispatch::kUnknown && verbose_) {
      Printf("Unrecognized symbol %.400s!", st.Token(s).c_str());
    }
    pos = NextStatement(s, resumeFrom);
  }
  --depth_;
}

// Names are resolved now, not when the list runs, so whatever a macro uses must be registered
// first. Unknown names, bad arguments, a bare variable name and a function named without its
// arguments leave nothing in the list.
CommandList Console::Compile(const char* text) {
  CommandList list;
  if (!text) return list;
  if (verbose_) Printf("Processing \"%.480s\"", text);
  const std::string s(text);
  size_t pos = 0;
  while (pos != std::string::npos && pos < s.size()) {
    const Statement st = ScanStatement(s, pos);
    Command c;
    const Dispatch d = Classify(s, st, &c);
    if (d == Dispatch::kCommand) {
      // A kept value is a line of the console at most.
      if (c.kind == Command::kSetVariable) c.value.resize(std::min(c.value.size(), size_t(kLineSize - 1)));
      list.push_back(std::move(c));
    } else if (d == Dispatch::kBadArguments) {
      if (verbose_) Print("Incorrect number of parameters on function!");
    } else if (d == Dispatch::kUnknown && verbose_) {
      Printf("Unrecognized symbol %.400s!", st.Token(s).c_str());
    }
    pos = NextStatement(s, st.start);
  }
  return list;
}

void Console::RunMacro(const MacroEntry& macro) {
  // Holds the list while it runs, since one of its commands may bind the same macro again and
  // replace macro.commands.
  const std::shared_ptr<const CommandList> keep = macro.commands;
  if (keep) RunCommands(*keep);
}

void Console::RunCommands(const CommandList& list) {
  if (!Enter()) return;
  for (const Command& c : list) RunCommand(c);
  --depth_;
}

void Console::RunCommand(const Command& c) {
  if (!Step()) return;
  switch (c.kind) {
    case Command::kSetVariable:
      if (c.variable < variables_.size()) variables_[c.variable]->Set(c.value.c_str());
      break;
    case Command::kCallFunction:
      if (c.function) Call(*c.function, c.args);
      break;
    case Command::kRunMacro:
      if (c.macro) RunMacro(*c.macro);
      break;
  }
}

// Turns single quotes into double ones before compiling, because double quotes already delimit the
// body in a bind: say 'hi' is compiled as say "hi". SaveSettings does the opposite.
void Console::DefaultMacroHandler(Console* console, const char* name, const char* text) {
  if (!console || !name || !text) return;
  std::string body(text);
  std::replace(body.begin(), body.end(), '\'', '"');
  console->RegisterMacro(console->Compile(body.c_str()), name);
}

void Console::ExecFile(const char* name) {
  if (!name) return;
  std::string text;
  const FileSys::ReadResult r = FileSys::ReadWholeFile(name, kMaxExecSize, &text, true);
  if (r == FileSys::ReadResult::kTooLarge) Printf("%s is too large to exec", name);
  if (r != FileSys::ReadResult::kOk) return;
  const bool wasVerbose = verbose_;
  // Quiet while the file runs, so its text is not echoed and unknown names in it pass without a
  // message. The former setting comes back afterwards.
  verbose_ = false;
  // Passed as a C string, so a zero byte in the file ends the commands there.
  Execute(text.c_str());
  verbose_ = wasVerbose;
}

// Null or an empty name turns saving off, as SaveSettings then returns true without writing.
void Console::SetSettingsFile(const char* name) { settingsFile_ = name ? name : ""; }

bool Console::SaveSettings(const char* name) {
  if (!name || !name[0]) return true;
  // The whole text is built in memory first and handed over in one call.
  std::string text;
  auto put = [&text](const std::string& s) { text += s; };
  for (const auto& v : variables_) put(v->Name() + " " + v->ToText() + ";\n");
  for (const auto& m : macros_) {
    // A macro becomes bind "name" "body", with one statement per line in the body, each ended by
    // ';'. Its commands are written from the compiled list, not from the text once typed.
    put("bind \"" + m->name + "\" \"");
    for (const Command& c : m->commands ? *m->commands : CommandList{}) {
      switch (c.kind) {
        case Command::kSetVariable: {
          if (c.variable >= variables_.size()) break;
          // Double quotes would end the bind text; they come back when it is read.
          std::string value = c.value;
          std::replace(value.begin(), value.end(), '"', '\'');
          put(variables_[c.variable]->Name() + " " + value + ";\n");
          break;
        }
        case Command::kCallFunction: {
          std::string line = c.function->name;
          char number[64];
          for (const StoredArgument& a : c.args) {
            if (a.isText) {
              // Single quotes, since the whole body stands in double ones; DefaultMacroHandler
              // turns them back.
              line += " '" + a.text + "'";
            } else {
              // Six decimals, so 0.5 is written as 0.500000.
              std::snprintf(number, sizeof number, " %1.6f", double(a.number));
              line += number;
            }
          }
          put(line + ";\n");
          break;
        }
        case Command::kRunMacro:
          put(c.macro->name + ";\n");
          break;
      }
    }
    put("\";\n");
  }
  std::string why;
  if (FileSys::WriteWholeFile(name, text.data(), text.size(), &why)) return true;
  char line[kLineSize];
  std::snprintf(line, sizeof line, "Settings file %s not written: %s", name, why.c_str());
  Print(line);
  // At exit the console goes with the program, and with it every screen that could show this.
  std::fprintf(stderr, "%s\n", line);
  return false;
}

// Fills out with variables, then functions, then macros, and stops at kMaxCompletions, so later
// kinds may be left out. Returns how many entries were set and leaves the others as they were. A
// function shows its parameter count, as in "exec (1)".
int Console::FindCompletions(const char* prefix, std::string out[kMaxCompletions]) const {
  if (!prefix || !prefix[0]) return 0;
  const size_t length = std::strlen(prefix);
  int n = 0;
  auto begins = [&](const std::string& name) {
    // Cutting the name to the prefix length lets NameMatches do the comparison, so completion
    // follows the same case rule as running a command.
    return name.size() >= length && NameMatches(name.substr(0, length), prefix, length);
  };
  char line[kLineSize];
  for (const auto& v : variables_) {
    if (n == kMaxCompletions) return n;
    if (!begins(v->Name())) continue;
    std::snprintf(line, sizeof line, "%s: %s", v->Name().c_str(), v->ToText());
    out[n++] = line;
  }
  for (const auto& f : functions_) {
    if (n == kMaxCompletions) return n;
    if (!begins(f->name)) continue;
    std::snprintf(line, sizeof line, "%s (%i)", f->name.c_str(), f->paramCount);
    out[n++] = line;
  }
  for (const auto& m : macros_) {
    if (n == kMaxCompletions) return n;
    if (begins(m->name)) out[n++] = m->name;
  }
  return n;
}

namespace {
// Held while the global console is destroyed and while last words use it. Never destroyed: the
// last words may come while the program's statics go.
std::mutex& LifeLock() {
  static std::mutex* m = new std::mutex();
  return *m;
}
}  // namespace

// A second call keeps the existing console and only sets it as the print target again.
Console* CreateConsole() {
  if (!theConsole) theConsole = new Console();
  SetPrintTarget(theConsole);
  return theConsole;
}

void DestroyConsole() {
  std::lock_guard<std::mutex> hold(LifeLock());
  SetPrintTarget(nullptr);
  // Declared after the lock, so the console is destroyed while the lock is still held and after
  // theConsole is null. A LastWords on another thread waits and then finds no console. Nothing the
  // destructor reaches may call LastWords, which would wait for the same mutex.
  std::unique_ptr<Console> c(theConsole);
  theConsole = nullptr;
}

void LastWords(const char* line, bool settings) {
  std::lock_guard<std::mutex> hold(LifeLock());
  if (theConsole == nullptr) return;
  if (line != nullptr) theConsole->Print(line);
  if (settings) theConsole->SaveSettings(theConsole->SettingsFile().c_str());
  // Flushes even when the batch is not full, so the last line reaches the log now.
  theConsole->FlushLog();
}

}  // namespace Console
