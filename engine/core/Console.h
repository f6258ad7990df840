#pragma once
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/ConsoleVar.h"
#include "engine/core/PrintTarget.h"

namespace FileSys {
class File;
}

namespace Console {

// One argument of a console function: a quoted text or a number.
struct Argument {
  bool isText = false;         // given in double quotes
  float number = 0.0f;         // the number read from an unquoted argument
  const char* text = nullptr;  // the quoted text, or the unquoted word; valid for the call only
};

using FunctionHandler = std::function<void(const Argument* args, int32_t count)>;

struct FunctionEntry {
  FunctionHandler handler;
  int32_t paramCount = 0;
  std::string name;
};

struct StoredArgument {
  bool isText = false;
  float number = 0.0f;
  std::string text;
};

struct MacroEntry;

// One compiled statement of a macro.
struct Command {
  enum Kind : uint8_t { kSetVariable = 0, kCallFunction = 1, kRunMacro = 2 };
  uint8_t stringMask = 0;  // bit i: argument i is a text
  uint8_t kind = kSetVariable;
  std::string value;                    // kind 0: the value text
  std::vector<StoredArgument> args;     // kind 1
  size_t variable = 0;                  // kind 0: index in the variable list
  FunctionEntry* function = nullptr;    // kind 1
  MacroEntry* macro = nullptr;          // kind 2
};

using CommandList = std::vector<Command>;

struct MacroEntry {
  // Shared so a macro rebound while it runs finishes its old commands.
  std::shared_ptr<const CommandList> commands;
  std::string name;
};

class Console;
using MacroHandler = std::function<void(Console* console, const char* name, const char* text)>;

// The engine's one object for text output and its small command language: typed variables,
// functions, macros and key binds, run from text given to "exec".
class Console final : public PrintTarget {
 public:
  static constexpr int kMaxParams = 8;
  static constexpr int kMaxCompletions = 5;

  Console();
  ~Console();

  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // One history line per line of text (a trailing line break ends the last line), each cut
  // to 511 characters.
  void Print(const char* text) override;
  // The n-th history line, 0 the newest; null past the end.
  const char* GetLine(int n) const;

  // Starts or stops copying printed lines to a log file, in batches of `batch` lines;
  // clean empties the file and writes "Log Cleaned\n" first. A batch that would take the file
  // past kLogLimitBytes first moves it to one old copy (OldLogName: "Console.txt" keeps
  // "Console.old.txt", replacing an older one) and starts a new file. A log that is a
  // character device (a terminal, the null device) is only appended to: nothing to empty or
  // bound.
  void StartLog(bool enable, const char* name, int32_t batch, bool clean);
  void FlushLog();
  static constexpr uint64_t kLogLimitBytes = 4u * 1024 * 1024;
  static std::string OldLogName(const std::string& name);

  void RegisterVariable(void* target, int32_t type, const char* name, int32_t capacity = 0);
  void RegisterFunction(FunctionHandler handler, int32_t paramCount, const char* name);
  void RegisterMacro(CommandList commands, const char* name);

  void Execute(const char* text);
  CommandList Compile(const char* text);
  void RunCommands(const CommandList& list);
  static void DefaultMacroHandler(Console* console, const char* name, const char* text);

  void SetSettingsFile(const char* name);
  const std::string& SettingsFile() const { return settingsFile_; }
  // Replaces the file whole with the variables and binds; a file that cannot be written is
  // left as it was and said on the console and on standard error (false).
  bool SaveSettings(const char* name);

  int FindCompletions(const char* prefix, std::string out[kMaxCompletions]) const;

  void SetCaseSensitive(bool on) { caseSensitive_ = on; }
  void SetVerbose(bool on) { verbose_ = on; }
  bool IsVerbose() const { return verbose_; }
  void SetMacroHandler(MacroHandler handler) { macroHandler_ = std::move(handler); }

  VarRef* FindVariable(const char* name) const;
  FunctionEntry* FindFunction(const char* name) const;
  MacroEntry* FindMacro(const char* name) const;

 // One statement of command text while it is parsed.
  struct Statement;

 private:
  void AddLine(const char* text, size_t length);
  bool NameMatches(const std::string& entry, const char* token, size_t length) const;
  int FindVariableIndex(const char* token, size_t length) const;
  FunctionEntry* FindFunction(const char* token, size_t length) const;
  MacroEntry* FindMacro(const char* token, size_t length) const;
  bool ParseArguments(const std::string& text, const Statement& st, int32_t paramCount,
                      std::vector<StoredArgument>* out) const;
  void Call(const FunctionEntry& f, const std::vector<StoredArgument>& args);
  // What one statement asks for; Execute runs it at once and Compile keeps it.
  enum class Dispatch { kShowVariable, kCommand, kNamedWithoutArguments, kBadArguments, kUnknown };
  Dispatch Classify(const std::string& text, const Statement& st, Command* out) const;
  void RunCommand(const Command& c);
  // Prints why and returns true when the name belongs to another kind of entry than `own`.
  bool NameTaken(const char* name, size_t length, Command::Kind own);
  void RunMacro(const MacroEntry& macro);
  void ExecFile(const char* name);
  bool Enter();
  // Counts one command or level of the outermost run; false (said once) past its budget.
  bool Step();
  // Says once on standard error that the log cannot be written (a folder that cannot be
  // written, a full disk): the log is where a failure would otherwise be looked for.
  void LogNotWritten(const FileSys::File& file);

  bool caseSensitive_ = false;
  bool verbose_ = true;
  bool logEnabled_ = false;
  std::string logFileName_;
  int32_t logBatch_ = 10;
  int32_t logPending_ = 0;
  uint64_t logBytes_ = 0;  // in the log file now
  bool logFailureSaid_ = false;  // a log that cannot be written is said once
  std::vector<std::unique_ptr<FunctionEntry>> functions_;
  std::vector<std::unique_ptr<VarRef>> variables_;
  std::vector<std::unique_ptr<MacroEntry>> macros_;
  // Written back at exit only when the main loop was given one: a program that never asked
  // for a settings file leaves none behind.
  std::string settingsFile_;
  int historyMax_ = 50;
  std::deque<std::string> history_;  // newest first
  MacroHandler macroHandler_ = &Console::DefaultMacroHandler;
  int depth_ = 0;  // nesting of exec and macros
  uint32_t steps_ = 0;  // commands and levels of the outermost run so far
  bool overrun_ = false;
  mutable std::recursive_mutex printLock_;  // network threads print too
};

// The global console; null before start-up and after shutdown.
extern Console* theConsole;

// Creates the global console and returns it.
Console* CreateConsole();
// Destroys the global console (shutdown): flushes the log and writes the settings file.
void DestroyConsole();
// A program's last words when it ends at once, from any thread, while no thread can destroy
// the global console under them: the line printed (when given), the settings file written
// (when `settings`: only the main thread, which owns the console's tables, asks) and the log
// flushed. Nothing when there is no console.
void LastWords(const char* line, bool settings);

}  // namespace Console
