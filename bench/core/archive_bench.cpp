// Reading every member of a 50 MB archive of mixed data through the file layer, against
// inflating the same blocks with zlib straight from memory.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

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
        Fixture::Block block{b.flag == 1, std::vector<uint8_t>(b.storedLength), b.rawLength};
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

// One pass each way, interleaved, so a load on the machine falls on both alike. Each pass is
// timed in this thread's CPU time (system time included: the file layer's reads are part of
// its cost) and in wall time.
struct Pass {
  double cpu = 0.0, wall = 0.0;
};
std::vector<Pass> gFileLayer, gZlib;

double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

double WallSeconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

template <typename Work>
Pass Time(Work work) {
  const double cpu = ThreadSeconds(), wall = WallSeconds();
  work();
  return {ThreadSeconds() - cpu, WallSeconds() - wall};
}

size_t FileLayerPass(const Fixture& f, std::vector<uint8_t>& buffer) {
  size_t bytes = 0;
  for (const std::string& name : f.names) {
    FileSys::File file;
    file.Open(name.c_str(), FileSys::File::kRead, false);
    bytes += file.ReadAll(buffer.data());
  }
  return bytes;
}

size_t ZlibPass(const Fixture& f, std::vector<uint8_t>& out) {
  size_t bytes = 0;
  for (const Fixture::Block& b : f.blocks) {
    uLongf len = b.raw;
    if (b.compressed) uncompress(out.data(), &len, b.data.data(), uLong(b.data.size()));
    else std::memcpy(out.data(), b.data.data(), b.raw);
    bytes += len;
  }
  benchmark::DoNotOptimize(out.data());
  return bytes;
}

void BM_ReadEveryMember(benchmark::State& state) {
  Fixture& f = Get();
  std::vector<uint8_t> buffer(2 * 1024 * 1024), out(256 * 1024);
  size_t bytes = 0;
  for (auto _ : state) {
    gFileLayer.push_back(Time([&] { bytes += FileLayerPass(f, buffer); }));
    gZlib.push_back(Time([&] { ZlibPass(f, out); }));
  }
  state.SetBytesProcessed(int64_t(bytes));
}

BENCHMARK(BM_ReadEveryMember)->Unit(benchmark::kMillisecond)->Iterations(50);

double Median(std::vector<Pass> passes, double Pass::*field) {
  std::sort(passes.begin(), passes.end(), [&](const Pass& a, const Pass& b) { return a.*field < b.*field; });
  return passes.empty() ? 0.0 : passes[passes.size() / 2].*field;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (!gFileLayer.empty()) {
    const double layerCpu = Median(gFileLayer, &Pass::cpu), zlibCpu = Median(gZlib, &Pass::cpu);
    const double layerWall = Median(gFileLayer, &Pass::wall), zlibWall = Median(gZlib, &Pass::wall);
    double total = 0.0;
    for (uint32_t size : Get().sizes) total += double(size);
    std::printf("reading every member of %.0f MB, medians of %zu interleaved passes:\n", total / (1024.0 * 1024.0),
                gFileLayer.size());
    std::printf("  file layer %.1f ms CPU (%.1f ms wall), raw zlib %.1f ms CPU (%.1f ms wall)\n", 1e3 * layerCpu,
                1e3 * layerWall, 1e3 * zlibCpu, 1e3 * zlibWall);
    std::printf("file layer / zlib: %.2fx CPU, %.2fx wall (goal: at most 1.05x; falls short above 1.15x)\n",
                layerCpu / zlibCpu, layerWall / zlibWall);
  }
  FileSys::UnmountAll();
  std::filesystem::current_path("/");
  std::filesystem::remove_all(Get().dir);
  benchmark::Shutdown();
  return 0;
}
