// Tokenizing 60,000-character bodies a peer could send to slow the list down: near-tokens that
// each start a match and fail late. Every shape should cost a few milliseconds at most and grow
// in step with the body's length. Run: build/bin/chat_text_bench

#include <benchmark/benchmark.h>

#include <QString>

#include "ui/chat/text/markup_tokenizer.h"

namespace {

using namespace tarvex;

constexpr qsizetype kLength = 60'000;

QString repeated(const QString& piece, qsizetype length = kLength) {
    QString out;
    out.reserve(length + piece.size());
    while (out.size() < length) out += piece;
    out.truncate(length);
    return out;
}

const QString& shape(int which) {
    static const QString shapes[] = {
        repeated(QStringLiteral("[e:ab:") + QString(63, u'f') +
                 QStringLiteral("]")),  // emotes one digit short
        repeated(QStringLiteral("[a:s:") + QString(64, u'0') + QStringLiteral(":0:1]")),
        repeated(QStringLiteral("http:// ")),
        repeated(QStringLiteral("@")),
        repeated(QStringLiteral("**a*b_c ~~||`")),
    };
    return shapes[which];
}

void BM_TokenizeHostileBody(benchmark::State& state) {
    const QString& text = shape(int(state.range(0)));
    const MemberNames names = QStringList{QStringLiteral("alice"), QStringLiteral("bob")};
    for (auto _ : state) benchmark::DoNotOptimize(tokenizeMarkup(text, 0, names));
}
BENCHMARK(BM_TokenizeHostileBody)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// The same emote-like body at a quarter, half and all of the length: time should double per step.
void BM_TokenizeGrowth(benchmark::State& state) {
    const QString text = shape(0).left(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(tokenizeMarkup(text));
}
BENCHMARK(BM_TokenizeGrowth)->Arg(15'000)->Arg(30'000)->Arg(60'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
