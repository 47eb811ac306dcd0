#pragma once
// The areas of the application's and the media engine's log. Every line an area writes opens with
// its bracketed tag ("[TARVEX-CALL] ..."); the tags are written once, in the list below, so a line
// cannot drift into a misspelt area. Lines go through Qt's message handler.
//   logs::call.warning() << "Failed to start:" << reason;      // a stream, tag and a space first
//   startDetached(work(), logs::share(u"Seeding failed: "));   // a tagged text for a sink

#include <QDebug>
#include <QString>
#include <QStringView>

namespace tarvex {

class LogArea {
  public:
    constexpr explicit LogArea(const char* tag) : _tag(tag) {}

    // "[TAG] text".
    QString operator()(QStringView text = {}) const {
        QString line;
        line.reserve(static_cast<qsizetype>(qstrlen(_tag)) + 3 + text.size());
        line += u'[';
        line += QLatin1StringView(_tag);
        line += u"] ";
        line += text;
        return line;
    }

    QDebug debug() const { return opened(qDebug()); }
    QDebug info() const { return opened(qInfo()); }
    QDebug warning() const { return opened(qWarning()); }

    const char* tag() const { return _tag; }

  private:
    QDebug opened(QDebug stream) const {
        stream.noquote() << QString(u'[' + QLatin1StringView(_tag) + u']');
        return stream;
    }

    const char* _tag;
};

namespace logs {
inline constexpr LogArea admin{"TARVEX-ADMIN"};
inline constexpr LogArea app{"TARVEX"};
inline constexpr LogArea applock{"TARVEX-APPLOCK"};
inline constexpr LogArea auScreen{"TARVEX-AU-SCREEN"};
inline constexpr LogArea audio{"TARVEX-AUDIO"};
inline constexpr LogArea call{"TARVEX-CALL"};
inline constexpr LogArea callUi{"TARVEX-CALL-UI"};
inline constexpr LogArea conf{"TARVEX-CONF"};
inline constexpr LogArea crash{"TARVEX-CRASH"};
inline constexpr LogArea dc{"TARVEX-DC"};
inline constexpr LogArea fwd{"TARVEX-FWD"};
inline constexpr LogArea gifThumb{"TARVEX-GIF-THUMB"};
inline constexpr LogArea gifUi{"TARVEX-GIF-UI"};
inline constexpr LogArea hotkey{"TARVEX-HOTKEY"};
inline constexpr LogArea ice{"TARVEX-ICE"};
inline constexpr LogArea iceRepair{"TARVEX-ICE-REPAIR"};
inline constexpr LogArea media{"TARVEX-MEDIA"};
inline constexpr LogArea notif{"TARVEX-NOTIF"};
inline constexpr LogArea platformError{"PLATFORM-ERROR"};
inline constexpr LogArea portable{"PORTABLE"};
inline constexpr LogArea rec{"REC"};
inline constexpr LogArea recoveryPool{"RECOVERY-POOL"};
inline constexpr LogArea screen{"TARVEX-SCREEN"};
inline constexpr LogArea screenAudio{"SCREEN-AUDIO"};
inline constexpr LogArea screenAudioExe{"SCREEN-AUDIO-EXE"};
inline constexpr LogArea screenAudioRender{"SCREEN-AUDIO-RENDER"};
inline constexpr LogArea screenAudioRenderExe{"SCREEN-AUDIO-RENDER-EXE"};
inline constexpr LogArea sdpDump{"TARVEX-SDP-DUMP"};
inline constexpr LogArea security{"TARVEX-SECURITY"};
inline constexpr LogArea sentinel{"SENTINEL"};
inline constexpr LogArea sframe{"TARVEX-SFRAME"};
inline constexpr LogArea sfx{"TARVEX-SFX"};
inline constexpr LogArea share{"TARVEX-SHARE"};
inline constexpr LogArea stats{"TARVEX-STATS"};
inline constexpr LogArea storage{"TARVEX-STORAGE"};
inline constexpr LogArea tray{"TARVEX-TRAY"};
inline constexpr LogArea unread{"TARVEX-UNREAD"};
inline constexpr LogArea vadDiag{"TARVEX-VAD-DIAG"};
inline constexpr LogArea vc{"TARVEX-VC"};
inline constexpr LogArea video{"TARVEX-VIDEO"};
inline constexpr LogArea videoStats{"TARVEX-VIDEO-STATS"};
inline constexpr LogArea voice{"TARVEX-VOICE"};
inline constexpr LogArea webrtc{"TARVEX-WEBRTC"};
}  // namespace logs

}  // namespace tarvex
