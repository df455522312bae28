// The rewrite of the add-on list against its floors, on the same bytes in the same binary:
// a plain copy of the file through the same file layer and buffer size, which is all a rewrite
// must do at the least, and memcpy, the bound of the machine's memory.

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "CopyAddonList.h"
#include "SampleList.h"

namespace {

// The lists are made once per size and shared by the three measures, and go with the process.
const Path& SampleList(size_t size) {
  static TemporaryFolder folder;
  static std::map<size_t, Path> lists;
  auto [at, added] = lists.try_emplace(size, folder.Child("DLL-" + std::to_string(size) + ".XML"));
  if (added) WriteSampleList(at->second, size);
  return at->second;
}

Path OutputFor(const Path& list) { return list + u".$$$"; }

void CountBytes(benchmark::State& state, size_t bytes) {
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes"] = static_cast<double>(bytes);
}

void Rewrite(benchmark::State& state) {
  const Path& list = SampleList(static_cast<size_t>(state.range(0)));
  while (state.KeepRunning()) {
    File inputFile = File::OpenForReading(list);
    File outputFile = File::CreateForWriting(OutputFor(list));
    TextReader input(inputFile);
    TextWriter output(outputFile, input.Encoding());
    benchmark::DoNotOptimize(CopyAddonList(input, output, u"C:\\FSX\\"));
    output.Flush();
    outputFile.Close();
  }
  CountBytes(state, FileSize(list));
}

void PlainCopy(benchmark::State& state) {
  const Path& list = SampleList(static_cast<size_t>(state.range(0)));
  std::vector<char> buffer(TextBufferSize);
  while (state.KeepRunning()) {
    File input = File::OpenForReading(list);
    File output = File::CreateForWriting(OutputFor(list));
    while (const size_t count = input.Read(buffer.data(), buffer.size())) output.Write(buffer.data(), count);
    output.Close();
  }
  CountBytes(state, FileSize(list));
}

void Memcpy(benchmark::State& state) {
  const Path& list = SampleList(static_cast<size_t>(state.range(0)));
  const size_t size = FileSize(list);
  std::vector<char> from(size);
  File input = File::OpenForReading(list);
  for (size_t at = 0; at < size;) at += input.Read(from.data() + at, size - at);
  std::vector<char> to(size);
  while (state.KeepRunning()) {
    std::memcpy(to.data(), from.data(), size);
    benchmark::ClobberMemory();
  }
  CountBytes(state, size);
}

// 4 KB is a typical list; 256 MB shows what grows with the list.
void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(4 << 10)->Arg(1 << 20)->Arg(256 << 20)->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(Rewrite)->Apply(Sizes);
BENCHMARK(PlainCopy)->Apply(Sizes);
BENCHMARK(Memcpy)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
