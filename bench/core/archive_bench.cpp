// Reading every member of a 50 MB archive of mixed data through the file layer, against
// inflating the same blocks with zlib straight from memory, each member's blocks one after
// another into one buffer as the file layer delivers them. Prints the ratio and the goal line
// (bench/Goal.h).
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/Goal.h"
#include "engine/core/FileSys.h"

namespace {

struct Fixture {
  std::string dir;
  std::vector<std::string> names;
  std::vector<uint32_t> sizes;
  // Every block as stored (already unscrambled), for the zlib side.
  struct Block {
    bool compressed;
    std::vector<uint8_t> data;
    uint32_t raw;
    uint32_t at;  // where its bytes start in its member
  };
  std::vector<Block> blocks;
};

Fixture& Get() {
  static Fixture* fx = [] {
    auto* f = new Fixture;
    char tmpl[] = "/tmp/vqbench.XXXXXX";
    f->dir = mkdtemp(tmpl);
    std::filesystem::current_path(f->dir);
    std::mt19937 gen(42);
    Archive::ArcReaderCompressLZ77 writer;
    writer.Open("Bench.arch", false);
    size_t total = 0;
    for (int i = 0; total < 50u * 1024 * 1024; ++i) {
      const size_t size = 100000 + gen() % 1900000;
      std::string data(size, '\0');
      switch (i % 3) {
        case 0:  // text
          for (size_t k = 0; k < size; ++k) data[k] = " etaoinshrdlu\n"[gen() % 14];
          break;
        case 1:  // picture-like: runs of colours
          for (size_t k = 0; k < size;) {
            const char c = char(gen());
            for (size_t run = 1 + gen() % 64; run-- && k < size;) data[k++] = c;
          }
          break;
        default:  // already packed
          for (char& c : data) c = char(gen());
      }
      const std::string name = "Data\\File" + std::to_string(i) + ".bin";
      std::ofstream("src.bin", std::ios::binary).write(data.data(), std::streamsize(size));
      writer.AddMember("src.bin", name.c_str());
      f->names.push_back(name);
      f->sizes.push_back(uint32_t(size));
      total += size;
    }
    writer.Close();
    std::filesystem::remove("src.bin");
    FileSys::MountArchive("Bench.arch");

    // Collect the stored blocks through the reader's own layout, unscrambled.
    Archive::ArcReaderCompressLZ77 reader;
    reader.Open("Bench.arch", true);
    std::ifstream in("Bench.arch", std::ios::binary);
    std::string file((std::istreambuf_iterator<char>(in)), {});
    uint32_t count = 0;
    const Archive::DirEntry* entries = reader.GetDirectory(&count);
    for (uint32_t m = 0; m < count; ++m) {
      uint32_t at = entries[m].offset, left = entries[m].rawSize;
      while (left > 0) {
        uint8_t header[12];
        std::memcpy(header, file.data() + at, 12);
        reader.Unscramble(3 * (at - entries[m].offset) + 2, header, 12);
        Archive::BlockHeader b;
        Archive::ReadBlockHeader(header, &b);
        Fixture::Block block{b.flag == 1, std::vector<uint8_t>(b.storedLength), b.rawLength,
                             entries[m].rawSize - left};
        std::memcpy(block.data.data(), file.data() + at + 12, b.storedLength);
        reader.Unscramble(4 * (at + 12 - entries[m].offset) + 3, block.data.data(), b.storedLength);
        f->blocks.push_back(std::move(block));
        at += 12 + b.storedLength;
        left -= b.rawLength;
      }
    }
    return f;
  }();
  return *fx;
}

std::map<std::string, double> gSeconds;

// One pass over every member through the file layer; the bytes read.
size_t ReadEveryFile(const Fixture& f, std::vector<uint8_t>& buffer) {
  size_t bytes = 0;
  for (const std::string& name : f.names) {
    FileSys::File file;
    file.Open(name.c_str(), FileSys::File::kRead, false);
    bytes += file.ReadAll(buffer.data());
  }
  return bytes;
}

// One pass inflating every block from memory into its place in its member; the bytes made.
size_t InflateEveryBlock(const Fixture& f, std::vector<uint8_t>& out) {
  size_t bytes = 0;
  for (const Fixture::Block& b : f.blocks) {
    uLongf len = b.raw;
    if (b.compressed) uncompress(out.data() + b.at, &len, b.data.data(), uLong(b.data.size()));
    else std::memcpy(out.data() + b.at, b.data.data(), b.raw);
    bytes += len;
  }
  benchmark::DoNotOptimize(out.data());
  return bytes;
}

void BM_FileLayer(benchmark::State& state) {
  Fixture& f = Get();
  std::vector<uint8_t> buffer(2 * 1024 * 1024);
  size_t bytes = 0;
  for (auto _ : state) bytes += ReadEveryFile(f, buffer);
  state.SetBytesProcessed(int64_t(bytes));
}

void BM_ZlibDirect(benchmark::State& state) {
  Fixture& f = Get();
  std::vector<uint8_t> out(2 * 1024 * 1024);
  size_t bytes = 0;
  for (auto _ : state) bytes += InflateEveryBlock(f, out);
  state.SetBytesProcessed(int64_t(bytes));
}

BENCHMARK(BM_FileLayer)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ZlibDirect)->Unit(benchmark::kMillisecond)->MinTime(1.0);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions, the median stands for them.
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
        gSeconds[r.run_name.function_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (gSeconds.count("BM_FileLayer") && gSeconds.count("BM_ZlibDirect"))
    std::printf("file layer / zlib: %.2fx (goal: at most 1.05x)\n",
                gSeconds["BM_FileLayer"] / gSeconds["BM_ZlibDirect"]);
  {
    // The goal line from passes of the two made alternately.
    std::vector<uint8_t> buffer(2 * 1024 * 1024), out(2 * 1024 * 1024);
    const Bench::Interleaved r = Bench::RunInterleaved(
        15, [&] { return Bench::Milliseconds([&] { ReadEveryFile(Get(), buffer); }); },
        [&] { return Bench::Milliseconds([&] { InflateEveryBlock(Get(), out); }); });
    char detail[80];
    std::snprintf(detail, sizeof detail, "file layer %.1f ms, zlib %.1f ms", r.OursMedian(), r.PeerMedian());
    Bench::PrintRatio("read every file of a 50 MB archive", r.Ratio(), "raw zlib", 1.05, 1.15, detail);
  }
  FileSys::UnmountAll();
  std::filesystem::current_path("/");
  std::filesystem::remove_all(Get().dir);
  benchmark::Shutdown();
  return 0;
}
