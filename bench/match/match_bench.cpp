// A four-machine match of 4 x 5 ships over loopback: four vqsim processes play through the
// match protocol. Reports the turns per second of the whole match (planning, moves, the
// simulated turn and the turn-finished round) and the payload bytes all machines sent per
// turn.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Times whole matches played by four separate processes, one host and three clients. Each process
// runs in a directory of its own with its output sent to files, and those files are the only way
// results come back. The host must start first, because the clients need the port it prints. The
// byte totals are read once all four have exited.
std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

pid_t Spawn(const std::string& dir, const std::vector<std::string>& args) {
  // Clears what an earlier run left, so that the port or byte count of an old match cannot be read
  // as the new one.
  std::system(("rm -rf '" + dir + "'").c_str());
  mkdir(dir.c_str(), 0755);
  const pid_t pid = fork();
  if (pid == 0) {
    // Only the child changes directory, so the parent's relative paths keep working. _exit leaves
    // without flushing stdio buffers copied from the parent.
    if (chdir(dir.c_str()) != 0) _exit(126);
    dup2(open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    dup2(open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    std::vector<char*> argv{const_cast<char*>(VQSIM_PROGRAM)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(VQSIM_PROGRAM, argv.data());
    _exit(127);
  }
  return pid;
}

uint64_t Sent(const std::string& dir) {
  const std::string out = Read(dir + "/out.txt");
  // Takes the last "sent=" in the output and skips its 5 characters. Without one the process adds
  // 0 bytes.
  const size_t at = out.rfind("sent=");
  return at == std::string::npos ? 0 : std::strtoull(out.c_str() + at + 5, nullptr, 10);
}

void BM_FourMachineMatch(benchmark::State& state) {
  const int turns = int(state.range(0));
  double seconds = 0;
  uint64_t bytes = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t host = Spawn("bench_host", {"--host", "0", "--players", "4", "--ships", "5", "--seed", "21",
                                            "--turns", std::to_string(turns)});
    std::string port;
    while (port.empty()) {
      const std::string err = Read("bench_host/err.txt");
      const size_t at = err.find("hosting on port ");
      // "hosting on port " is 16 characters long, and the port is the rest of that line.
      if (at != std::string::npos) port = err.substr(at + 16, err.find('\n', at) - at - 16);
      else std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::vector<pid_t> clients;
    for (int i = 1; i < 4; ++i) clients.push_back(Spawn("bench_client" + std::to_string(i), {"--join", "127.0.0.1:" + port}));
    waitpid(host, nullptr, 0);
    for (pid_t c : clients) waitpid(c, nullptr, 0);
    // Includes starting the processes and waiting for the port, not just the turns.
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bytes += Sent("bench_host");
    for (int i = 1; i < 4; ++i) bytes += Sent("bench_client" + std::to_string(i));
  }
  const double total = double(turns) * double(state.iterations());
  state.counters["turns_per_s"] = total / seconds;
  state.counters["bytes_per_turn"] = double(bytes) / total;
}

// Wall time, since the work happens in child processes.
BENCHMARK(BM_FourMachineMatch)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
