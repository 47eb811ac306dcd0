#pragma once
// Members of one voice channel in one process: each a media session of its own, their channel
// signals carried to the addressed member a turn of the event loop later, as the cores carry
// them unchanged. Shared by the mesh tests and the mesh benchmark.

#include <QDebug>
#include <QObject>
#include <QTime>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <map>
#include <utility>
#include <vector>
#include <memory>

#include "app/media/voice_channels/voice_channel_service.h"

namespace tarvex::testing {

// Carries each member's signals to the addressed member, a turn of the event loop later.
class SignalRelay {
  public:
    VoiceChannelService& add(const QString& peerId, const QVariantMap& iceConfiguration = {}) {
        auto service = std::make_unique<VoiceChannelService>(iceConfiguration, peerId);
        VoiceChannelService* raw = service.get();
        raw->log = [this, peerId](const QString& line) {
            logs[peerId] << line;
            if (qEnvironmentVariableIsSet("TARVEX_MESH_TRACE"))
                qDebug().noquote() << QTime::currentTime().toString("mm:ss.zzz") << peerId << line;
        };
        raw->sendSignal = [this, peerId](const QString& server, const QString& channel, const QString& to,
                                         const QString& type, const QString& payload) {
            auto deliver = [this, peerId, server, channel, to, type, payload] {
                auto it = members.find(to);
                if (it == members.end() || !it->second) return;
                [](VoiceChannelService* target, QString from, QString type, QString payload, QString server,
                   QString channel) -> QCoro::Task<void> {
                    try {
                        co_await target->handleSignal(from, type, payload, server, channel);
                    } catch (const std::exception& e) {
                        if (qEnvironmentVariableIsSet("TARVEX_MESH_TRACE"))
                            qDebug().noquote()
                                << from << "->" << target->selfPeerId() << type << "failed:" << e.what();
                    }
                }(it->second.get(), peerId, type, payload, server, channel);
            };
            if (holding)
                held.push_back(std::move(deliver));
            else
                QTimer::singleShot(0, &context, std::move(deliver));
        };
        raw->onPeerConnected = [this, peerId](const QString& other) { connected[peerId] << other; };
        members[peerId] = std::move(service);
        return *raw;
    }
    VoiceChannelService& operator[](const QString& id) { return *members.at(id); }
    // Signals sent from now on wait, so that two members' offers cross; `release` sends them.
    void hold() { holding = true; }
    void release() {
        holding = false;
        for (auto& deliver : std::exchange(held, {})) QTimer::singleShot(0, &context, std::move(deliver));
    }

    QObject context;  // pending deliveries end with the relay
    std::map<QString, std::unique_ptr<VoiceChannelService>> members;
    std::map<QString, QStringList> connected;
    std::map<QString, QStringList> logs;
    bool holding = false;
    std::vector<std::function<void()>> held;
};

}  // namespace tarvex::testing
