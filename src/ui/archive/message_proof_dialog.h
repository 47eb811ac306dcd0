#pragma once
// The message proof dialog: one message with the data that proves who wrote it, the verdict of
// the core's own signature check, and the proof file to copy or save.

#include <QWidget>

#include "message_proof.h"

class QLabel;

namespace tarvex {

class AppState;

enum class ProofValidity { pending, valid, invalid };

class MessageProofContent : public QWidget {
    Q_OBJECT
  public:
    MessageProofContent(AppState& state, MessageProofData data, QWidget* parent = nullptr);

    ProofValidity validity() const { return _validity; }
    // "VERIFIED", "INVALID", "UNSIGNED" or empty while the core is asked.
    QString badgeText() const;
    bool hasProof() const { return _proof.has_value(); }
    QString proofText() const;
    QSize sizeHint() const override;

  signals:
    void validityChanged();

  private:
    void verify();
    void showVerdict();
    void copyProof();
    void exportProof();
    QWidget* infoRow(const QString& label, const QString& value, bool monospace, bool copyable,
                     bool shortened);

    AppState& _state;
    MessageProofData _data;
    ProofValidity _validity = ProofValidity::pending;
    std::optional<wire::MessageProofV2> _proof;
    QLabel* _badge = nullptr;
    QWidget* _buttons = nullptr;
};

void showMessageProofDialog(QWidget* context, AppState& state, const MessageProofData& data);

}  // namespace tarvex
