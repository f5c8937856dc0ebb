// Reading stored text losslessly (every byte kept, for fields written back) against Qt's own GB18030
// decoding (invalid bytes become U+FFFD) on one 255-byte folder field. Compare the two in one run.
#include "util/gbk.h"

#include <benchmark/benchmark.h>

namespace {
QByteArray chineseField()
{
    return toGbk(QString(127, QChar(0x5DE5))) + "a";
}
QByteArray fieldWithBadBytes()
{
    QByteArray bytes = chineseField();
    for (qsizetype i = 17; i < bytes.size(); i += 40)
        bytes[i] = '\xFF';
    return bytes;
}

void lossless(benchmark::State& state, const QByteArray& bytes)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(fromGbkLossless(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void qtDecoder(benchmark::State& state, const QByteArray& bytes)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(fromGbk(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
} // namespace

BENCHMARK_CAPTURE(lossless, chinese, chineseField());
BENCHMARK_CAPTURE(qtDecoder, chinese, chineseField());
BENCHMARK_CAPTURE(lossless, bad_bytes, fieldWithBadBytes());
BENCHMARK_CAPTURE(qtDecoder, bad_bytes, fieldWithBadBytes());
