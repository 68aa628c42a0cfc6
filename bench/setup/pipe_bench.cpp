// The worker pipe reader's grammar over a stream of step lines with a long closing line, fed in
// 8 KiB reads as the wizard's reader thread does, and the "/feedback" decoding.
#include "setup/survey_answer.h"
#include "setup/worker.h"

#include <benchmark/benchmark.h>

namespace {

void BM_PipeReaderStream(benchmark::State& state) {
    std::string stream;
    for (int i = 0; i < 1000; ++i) stream += "STEP " + std::to_string(i % 8) + "\n";
    stream += "FAIL 3 1 0 " + std::string(static_cast<std::size_t>(state.range(0)), 'm') + "\r\n";
    for (auto _ : state) {
        ft::worker::PipeReader reader;
        std::size_t events = 0;
        for (std::size_t at = 0; at < stream.size(); at += 8192)
            events += reader.feed(std::string_view(stream).substr(at, 8192)).size();
        benchmark::DoNotOptimize(events);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_PipeReaderStream)->Arg(100)->Arg(1 << 20);

void BM_DecodeFeedback(benchmark::State& state) {
    const std::string value = ft::survey::encode_answer(6, std::string(2000, 'x'));
    for (auto _ : state) benchmark::DoNotOptimize(ft::survey::decode_answer(value));
}
BENCHMARK(BM_DecodeFeedback);

}  // namespace
