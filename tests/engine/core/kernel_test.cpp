/*
 * Runs the task kernel one pass at a time and compares the exact order of the calls it makes on
 * its tasks with an expected string. Probe tasks append each call to a shared log, World creates
 * them and marks the passes, and a table of scripts supplies the cases. Tasks are made with new
 * and from then on belong to the kernel, which deletes them on removal. Kernel and log are both
 * global, so they are emptied between cases. The later tests cover lookup by name, the order of
 * the running list, and the lock that holds back a task created on another thread during a pass.
 */
#include "engine/core/Kernel.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/WaitUntil.h"

namespace {

std::vector<std::string> gLog;

void Note(const std::string& what) { gLog.push_back(what); }

// A task that writes every call it receives into the log as "name:Call".
class Probe : public Kernel::Thread {
 public:
  // Construction alone puts the task on the kernel's pending list. It logs nothing, so the last
  // test can build a probe on a second thread without touching gLog.
  Probe(const char* name, int32_t priority, bool isProtected = false, bool initResult = true)
      : Kernel::Thread(name, priority, isProtected), initResult_(initResult) {}
  // The base part is still alive here, so the name can be read. The entry shows when the kernel
  // frees the task.
  ~Probe() override { Note(std::string(GetName()) + ":Delete"); }

  bool Init() override {
    Note(std::string(GetName()) + ":Init");
    if (onInit) onInit();
    return initResult_;
  }
  void OnSleep() override { Note(std::string(GetName()) + ":OnSleep"); }
  void Run() override {
    Note(std::string(GetName()) + ":Run");
    if (onRun) onRun();
  }
  void OnWake() override { Note(std::string(GetName()) + ":OnWake"); }
  void OnExit() override { Note(std::string(GetName()) + ":OnExit"); }

  // Hooks are optional and run after the call itself is logged, so whatever they cause appears
  // behind it in the log.
  std::function<void()> onInit;
  std::function<void()> onRun;

 private:
  bool initResult_;
};

// Every scenario drives the kernel through World, which marks each pass with "|".
struct World {
  // Plain pointers that own nothing: once the kernel has deleted a task its entry dangles, and a
  // script must not look it up again.
  std::map<std::string, Probe*> tasks;

  Probe& Make(const char* name, int32_t priority, bool isProtected = false, bool initResult = true) {
    auto* p = new Probe(name, priority, isProtected, initResult);
    tasks[name] = p;
    return *p;
  }
  // at() throws on an unknown name, where the map's own operator[] would add a null pointer and
  // hand it out.
  Probe& operator[](const char* name) { return *tasks.at(name); }
  // Flags that scripted Run bodies test, so a scenario can arm an action for a later pass.
  std::map<std::string, bool> armed;
  // The flag is cleared before waking, so a Run body that calls this in every pass acts once for
  // each arming. A flag never set reads as false.
  void WakeIfArmed(const char* flag, const char* name) {
    if (!armed[flag]) return;
    armed[flag] = false;
    (*this)[name].Wake();
  }
  // The frame time is set before the pass because sleeping tasks count down by it.
  void Pass(int32_t ms = 16) {
    Note("|");
    Kernel::frameMilliseconds = ms;
    Kernel::RunFrame();
  }
};

class RemovesBOnExit : public Probe {
 public:
  using Probe::Probe;
  // Logs its own OnExit first, so b's removal shows up nested between k:OnExit and k:Delete.
  void OnExit() override {
    Probe::OnExit();
    Kernel::RemoveThread(Kernel::FindThread("b"));
  }
};

std::string Joined() {
  std::string s;
  for (const auto& e : gLog) s += (s.empty() ? "" : " ") + e;
  return s;
}

// Leaves the kernel empty for the next test, whatever a test left in it.
void ClearKernel() {
  // Asks for the head afresh each time, since removal frees it and an OnExit may remove others as
  // well. The loop ends only when every head really goes, so protection is lifted first.
  while (Kernel::Thread* t = Kernel::RunningHead()) {
    t->SetProtected(false);
    Kernel::RemoveThread(t);
  }
  while (Kernel::Thread* t = Kernel::PendingHead()) {
    t->SetProtected(false);
    Kernel::RemoveThread(t);
  }
}

class KernelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearKernel();
    gLog.clear();
  }
  void TearDown() override { ClearKernel(); }
};

struct Scenario {
  const char* title;
  std::function<void(World&)> script;
  const char* expected;
};

// In the expected strings a bar opens a pass. What a script does between passes, such as a Sleep
// that calls OnSleep at once, stands at the end of the pass before it.
const Scenario kScenarios[] = {
    {"priorities descend; equal priorities keep start order",
     [](World& w) {
       w.Make("a", 10);
       w.Make("b", 50);
       w.Pass();
       // c shares priority 50 with b but starts a pass later, so it runs behind b; d with 9950
       // goes to the front.
       w.Make("c", 50);
       w.Make("d", 9950);
       w.Pass();
     },
     "| b:Init a:Init b:Run a:Run | d:Init c:Init d:Run b:Run c:Run a:Run"},

    {"pending tasks start newest first and equal priorities keep that order",
     [](World& w) {
       w.Make("first", 40);
       w.Make("second", 40);
       w.Make("third", 40);
       w.Pass();
       w.Pass();
     },
     "| third:Init second:Init first:Init third:Run second:Run first:Run"
     " | third:Run second:Run first:Run"},

    {"a count that crosses zero wakes and runs in the same pass",
     [](World& w) {
       w.Make("s", 5);
       w.Pass();
       w["s"].Sleep(30);
       w.Pass(16);  // 14 left
       w.Pass(16);  // -2: woken
     },
     "| s:Init s:Run s:OnSleep | | s:OnWake s:Run"},

    {"a count that lands exactly on zero runs without OnWake",
     [](World& w) {
       w.Make("s", 5);
       w.Pass();
       // 32 - 16 - 16 = 0, and a count of zero is the same as being awake, so the second pass
       // below runs the task without OnWake. The third shows that it stays awake.
       w["s"].Sleep(32);
       w.Pass(16);
       w.Pass(16);
       w.Pass(16);
     },
     "| s:Init s:Run s:OnSleep | | s:Run | s:Run"},

    {"a huge frame time wakes a sleeper instead of wrapping its counter",
     [](World& w) {
       w.Make("s", 5);
       w.Pass();
       w["s"].Sleep(10);
       // 10 - INT32_MAX is a large negative number, which must not be mistaken for the endless
       // sleep of a negative count.
       w.Pass(INT32_MAX);
     },
     "| s:Init s:Run s:OnSleep | s:OnWake s:Run"},

    {"a negative count sleeps until woken; an earlier waker runs it this pass, a later one next pass",
     [](World& w) {
       w.Make("early", 60).onRun = [&w] { w.WakeIfArmed("early wakes x", "x"); };
       w.Make("x", 50);
       w.Make("late", 40).onRun = [&w] { w.WakeIfArmed("late wakes x", "x"); };
       w.Pass();
       w["x"].Sleep(-1);
       w.Pass(100000);
       // Wake calls OnWake at once, inside the waker's Run; only x's own Run waits for its turn.
       // early (60) comes before x (50), so that turn is still ahead in this pass, whereas after
       // late (40) it has gone by.
       w.armed["early wakes x"] = true;
       w.Pass();
       w["x"].Sleep(-1);
       w.armed["late wakes x"] = true;
       w.Pass();
       w.Pass();
     },
     "| late:Init x:Init early:Init early:Run x:Run late:Run x:OnSleep | early:Run late:Run"
     " | early:Run x:OnWake x:Run late:Run x:OnSleep | early:Run late:Run x:OnWake"
     " | early:Run x:Run late:Run"},

    {"Sleep(0) wakes without OnSleep or OnWake",
     [](World& w) {
       w.Make("s", 5);
       w.Pass();
       w["s"].Sleep(-1);
       w.Pass();
       w["s"].Sleep(0);
       w.Pass();
     },
     "| s:Init s:Run s:OnSleep | | s:Run"},

    {"an earlier task's positive count is counted down at the sleeper's turn in the same pass",
     [](World& w) {
       w.Make("boss", 60).onRun = [&w] {
         if (w.armed["boss sleeps s"]) w["s"].Sleep(10);
       };
       w.Make("s", 50);
       w.Pass();
       w.armed["boss sleeps s"] = true;
       // boss runs first and sets 10; at s's turn 10 - 16 = -6 crosses zero, so s sleeps and wakes
       // within one pass.
       w.Pass(16);
     },
     "| s:Init boss:Init boss:Run s:Run | boss:Run s:OnSleep s:OnWake s:Run"},

    {"Init false deletes at once without OnExit and never runs",
     [](World& w) {
       w.Make("bad", 50, false, false);
       w.Make("ok", 40);
       w.Pass();
       w.Pass();
     },
     "| ok:Init bad:Init bad:Delete ok:Run | ok:Run"},

    {"a task created in Init starts in the same loop; one created in Run waits a pass",
     [](World& w) {
       w.Make("parent", 50).onInit = [&w] { w.Make("child", 40); };
       w["parent"].onRun = [&w] {
         // Make enters the name in tasks, so late is created once although this body runs in every
         // pass.
         if (!w.tasks.count("late")) w.Make("late", 60);
       };
       w.Pass();
       w.Pass();
     },
     "| parent:Init child:Init parent:Run child:Run | late:Init late:Run parent:Run child:Run"},

    {"a task put to sleep while pending has OnSleep before Init and starts asleep",
     [](World& w) {
       // Sleep works on a task that has not started: OnSleep is logged before the first bar, and
       // Init still comes in the pass, but Run does not until the task is woken.
       w.Make("s", 5).Sleep(-1);
       w.Pass();
       w["s"].Wake();
       w.Pass();
     },
     "s:OnSleep | s:Init s:OnWake | s:Run"},

    {"a task that flags itself in Run is removed right after, and the pass goes on",
     [](World& w) {
       w.Make("a", 60);
       w.Make("quitter", 50).onRun = [&w] { w["quitter"].Kill(); };
       w.Make("c", 40);
       w.Pass();
       w.tasks.erase("quitter");
       w.Pass();
     },
     "| c:Init quitter:Init a:Init a:Run quitter:Run quitter:OnExit quitter:Delete c:Run"
     " | a:Run c:Run"},

    {"a sleeping task with its remove flag is removed in the next pass without running",
     [](World& w) {
       w.Make("s", 5);
       w.Pass();
       w["s"].Sleep(-1);
       w["s"].Kill();
       w.tasks.erase("s");
       w.Pass();
     },
     "| s:Init s:Run s:OnSleep | s:OnExit s:Delete"},

    {"RemoveThread from inside a task's own Run waits until that Run returns",
     [](World& w) {
       w.Make("self", 50).onRun = [&w] {
         Kernel::RemoveThread(&w["self"]);
         // Reached only if the task outlives the call. Deleting it at once would destroy onRun,
         // the very function being executed.
         Note("still-here");
       };
       w.Make("next", 40);
       w.Pass();
       w.tasks.erase("self");
       w.Pass();
     },
     "| next:Init self:Init self:Run still-here self:OnExit self:Delete next:Run | next:Run"},

    {"RemoveThread on itself from Init flags it; it is removed at its turn in the pass",
     [](World& w) {
       Probe* early = &w.Make("early", 5);
       // Captures the pointer itself, because the name is dropped from tasks before the pass calls
       // Init.
       early->onInit = [early] { Kernel::RemoveThread(early); };
       w.tasks.erase("early");
       w.Make("other", 1);
       w.Pass();
       w.Pass();
     },
     "| other:Init early:Init early:Run early:OnExit early:Delete other:Run | other:Run"},

    {"OnExit that removes the task the pass visits next does not derail the walk",
     [](World& w) {
       w.Make("b", 50);
       w.Make("c", 40);
       // k runs first and b is next in line. A walk that kept b as its next task across k's OnExit
       // would step onto freed memory; c must still get its Run.
       auto* k = new RemovesBOnExit("k", 60);
       k->onRun = [k] { k->Kill(); };
       w.Pass();
     },
     "| k:Init c:Init b:Init k:Run k:OnExit b:OnExit b:Delete k:Delete c:Run"},

    {"RemoveAll keeps protected tasks without their remove flag",
     [](World& w) {
       w.Make("keeper", 50, true);
       w.Make("goner", 40);
       // Protection does not hold back the remove flag: flagged runs once and goes in the pass, so
       // RemoveAll meets only keeper and goner.
       w.Make("flagged", 30, true).Kill();
       w.Pass();
       Note("removeall");
       Kernel::RemoveAll();
       w.Pass();
     },
     "| flagged:Init goner:Init keeper:Init keeper:Run goner:Run flagged:Run flagged:OnExit"
     " flagged:Delete removeall goner:OnExit goner:Delete | keeper:Run"},
};

TEST_F(KernelTest, ScenariosCallTasksInTheExactOrder) {
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.title);
    World w;
    s.script(w);
    EXPECT_EQ(Joined(), s.expected);
    // Clears while w is still alive, since the hooks of the remaining probes refer to it. The log
    // is emptied afterwards because removal itself writes OnExit and Delete entries.
    ClearKernel();
    gLog.clear();
  }
}

TEST_F(KernelTest, FindThreadLooksAtRunningFirstIgnoresCaseAndWholeNames) {
  auto* running = new Probe("GameThread", 61);
  // Moves the first probe to the running list. The two made after it stay pending, so GameThread
  // stands in both lists.
  Kernel::RunFrame();
  auto* pending = new Probe("GameThread", 61);
  auto* onlyPending = new Probe("Splash", 1000);

  EXPECT_EQ(Kernel::FindThread("gamethread"), running);
  EXPECT_EQ(Kernel::FindThread("GAMETHREAD"), running);
  EXPECT_EQ(Kernel::FindThread("Splash"), onlyPending);
  EXPECT_EQ(Kernel::FindThread("Game"), nullptr);
  EXPECT_EQ(Kernel::FindThread("GameThread2"), nullptr);
  EXPECT_EQ(Kernel::FindThread(nullptr), nullptr);
  (void)pending;

  // Names are cut to 31 characters, so nothing past the field is written or compared.
  const std::string longName(60, 'q');
  auto* cut = new Probe(longName.c_str(), 1);
  EXPECT_EQ(std::string(cut->GetName()), std::string(31, 'q'));
  EXPECT_EQ(Kernel::FindThread(std::string(31, 'Q').c_str()), cut);
}

TEST_F(KernelTest, TasksKeepStateAndLinksThroughManyPasses) {
  // Pending, started and removed tasks interleave; the running list must stay sorted
  // and doubly linked with no stale neighbour after pending heads are popped.
  for (int pass = 0; pass < 40; ++pass) {
    // 37 % 11 = 4, so the priorities go 0, 4, 8, 1, 5 and so on through all of 0 to 10 before
    // repeating, which puts new tasks at the front, middle and end.
    new Probe(("t" + std::to_string(pass)).c_str(), (pass * 37) % 11);
    if (pass % 3 == 0) new Probe("x", (pass * 13) % 7);
    // The newest pending task is the head. In pass 9 that is x, and t9 behind it must still start
    // properly.
    if (pass % 5 == 4 && Kernel::PendingHead()) Kernel::RemoveThread(Kernel::PendingHead());
    if (Kernel::Thread* h = Kernel::RunningHead(); h && pass % 4 == 1) h->Kill();
    Kernel::RunFrame();

    int32_t last = INT32_MAX;
    for (Kernel::Thread* t = Kernel::RunningHead(); t; t = t->GetNext()) {
      EXPECT_LE(t->GetPriority(), last);
      last = t->GetPriority();
    }
  }
  ClearKernel();
  EXPECT_EQ(Kernel::RunningHead(), nullptr);
  EXPECT_EQ(Kernel::PendingHead(), nullptr);
}

// Whether a thread of this process is blocked: its state in /proc is sleeping.
bool Blocked(pid_t thread) {
  std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/stat");
  std::string line;
  std::getline(in, line);
  // Searches from the end because a thread's name may itself contain a bracket. If the thread has
  // gone, the line is empty and the answer is false.
  const size_t name = line.rfind(')');  // the state follows the name in brackets
  return name != std::string::npos && name + 2 < line.size() && (line[name + 2] == 'S' || line[name + 2] == 'D');
}

TEST_F(KernelTest, TaskCreatedOnAnotherThreadWaitsForThePassToEnd) {
  std::atomic<bool> constructed{false};
  std::atomic<pid_t> makerId{0};
  std::thread maker;
  auto* host = new Probe("host", 10);
  Kernel::RunFrame();  // starts host
  gLog.clear();
  host->onRun = [&] {
    EXPECT_GE(Kernel::TheMutex().Count(), 1);
    maker = std::thread([&] {
      // Published before the constructor, which blocks; the host needs the id to see that happen.
      makerId = gettid();
      new Probe("remote", 20);
      constructed = true;
    });
    // Until the maker is seen blocked (or done, which fails), the check would prove nothing.
    EXPECT_TRUE(WaitUntil(30, [&] { return constructed || (makerId != 0 && Blocked(makerId)); }));
    EXPECT_FALSE(constructed.load()) << "AddPending got past the lock during a pass";
  };
  Kernel::RunFrame();
  // Joined only after the pass. Joining inside the host's Run would deadlock, as the maker waits
  // for the lock the pass holds.
  maker.join();
  // The hook would start another thread in the next pass, and it refers to locals that are gone by
  // the time TearDown clears the kernel.
  host->onRun = nullptr;
  EXPECT_TRUE(constructed.load());
  Kernel::RunFrame();
  // remote starts in the second pass and, with 20 against 10, runs ahead of host.
  EXPECT_EQ(Joined(), "host:Run remote:Init remote:Run host:Run");
}

}  // namespace
