#pragma once
// What an operation's typed function returns, by kind: a task for an asynchronous call, the
// result itself for a synchronous one, the stream's receiver for a stream.

#include <memory>

#include <qcoro/qcorotask.h>

#include "tarvex/wire/operation_kinds.h"

namespace tarvex {

template <typename Item>
class CoreStreamSink;

// What an operation's typed function returns, by kind.
template <typename Op>
struct ApiResultOf {
    using type = QCoro::Task<typename Op::Result>;
};
template <typename Op>
requires(Op::kKind == wire::Kind::sync) struct ApiResultOf<Op> {
    using type = typename Op::Result;
};
template <typename Op>
requires(Op::kKind == wire::Kind::stream) struct ApiResultOf<Op> {
    using type = std::shared_ptr<CoreStreamSink<typename Op::Result>>;
};
template <typename Op>
using ApiResult = typename ApiResultOf<Op>::type;

}  // namespace tarvex
