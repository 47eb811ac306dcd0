// A machine whose only network interface is loopback, as two installations on one computer
// without a network have it: the case runs this binary again inside a network namespace of its
// own (`unshare`) where only "lo" is up, and there two connections made without any ICE
// restriction gather candidates on 127.0.0.1, connect and carry the test tone.

#include "loopback_pair.h"
#include "own_network_namespace.h"
#include "qstring_printer.h"

#include <gtest/gtest.h>

namespace tarvex::media {
namespace loopback_only_host_test {

using testing::EngineEndpoint;
using testing::LoopbackPair;
using testing::waitFor;
using testing::withPc;

constexpr char kInsideVariable[] = "TARVEX_LOOPBACK_ONLY_HOST";

qint64 inboundAudioBytes(EngineEndpoint& side) {
    const QVariantList stats = side.call(QStringLiteral("getStats"), withPc(side, {{"trackId", QVariant()}}))
                                   .toMap()
                                   .value(QStringLiteral("stats"))
                                   .toList();
    qint64 bytes = 0;
    for (const QVariant& entry : stats) {
        const QVariantMap m = entry.toMap();
        if (m.value(QStringLiteral("type")) == QLatin1String("inbound-rtp"))
            bytes +=
                m.value(QStringLiteral("values")).toMap().value(QStringLiteral("bytesReceived")).toLongLong();
    }
    return bytes;
}

TEST(LoopbackOnlyHost, ConnectionsWithoutRestrictionConnectAndCarryAudio) {
    if (qEnvironmentVariableIsSet(kInsideVariable)) GTEST_SKIP() << "the namespace runs the inner case";
    testing::runInOwnNetworkNamespace(kInsideVariable, QStringLiteral("LoopbackOnlyHost.InsideTheNamespace"));
}

TEST(LoopbackOnlyHost, InsideTheNamespace) {
    if (!qEnvironmentVariableIsSet(kInsideVariable)) GTEST_SKIP() << "run by the case above";
    LoopbackPair pair({{QStringLiteral("iceLoopbackOnly"), false}});
    ASSERT_FALSE(pair.sendMicrophone().isEmpty());
    for (EngineEndpoint* side : {&pair.offerer(), &pair.answerer()}) {
        const auto candidates = side->eventsNamed(QStringLiteral("onCandidate"));
        ASSERT_FALSE(candidates.empty());
        const QString text = candidates.front()
                                 .value(QStringLiteral("candidate"))
                                 .toMap()
                                 .value(QStringLiteral("candidate"))
                                 .toString();
        EXPECT_TRUE(text.contains(QLatin1String(" 127.0.0.1 "))) << text.toStdString();
    }
    EXPECT_TRUE(waitFor([&] { return inboundAudioBytes(pair.answerer()) > 1000; }, 20000));
}

}  // namespace loopback_only_host_test
}  // namespace tarvex::media
