#include "settings_io.h"

#include <QDebug>
#include <QFile>
#include <QFileDialog>

namespace tarvex {

namespace {
std::optional<QString>& nextChosen() {
    static std::optional<QString> path;
    return path;
}
}  // namespace

wire::Bytes toWireBytes(const QByteArray& bytes) {
    return wire::Bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

QByteArray fromWireBytes(const wire::Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

void setNextChosenFile(std::optional<QString> path) {
    nextChosen() = std::move(path);
}

std::optional<QString> takeNextChosenFile() {
    std::optional<QString> out = std::move(nextChosen());
    nextChosen().reset();
    return out;
}

std::optional<QByteArray> pickSettingsImageFile(QWidget* parent, const QString& title) {
    QString path;
    if (auto chosen = takeNextChosenFile()) {
        path = *chosen;
    } else {
        path = QFileDialog::getOpenFileName(parent, title, QString(),
                                            QStringLiteral("Images (*.bmp *.gif *.jpeg *.jpg *.png *.webp)"));
    }
    if (path.isEmpty()) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "[TARVEX] Image could not be read: " + file.errorString();
        return std::nullopt;
    }
    return file.readAll();
}

}  // namespace tarvex
