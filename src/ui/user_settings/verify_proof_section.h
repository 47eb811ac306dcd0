#pragma once
// The proof checker of the security page: a proof file is pasted or imported, read by
// `checkProofText`, and its signature asked of the core; the verdict or the error shows below.

#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

#include "proof_check.h"

class QPlainTextEdit;
class QVBoxLayout;

namespace tarvex {

class TarvexButton;

class VerifyProofSection : public QWidget {
    Q_OBJECT
  public:
    explicit VerifyProofSection(QWidget* parent = nullptr);

    QPlainTextEdit* pasteBox() const { return _paste; }
    TarvexButton* verifyButton() const { return _verify; }
    TarvexButton* importButton() const { return _import; }
    // The result view, none before a check has finished.
    QWidget* result() const { return _result; }

    void verifyPressed();
    QCoro::Task<void> importPressed();
    QCoro::Task<void> check(QString text);

  private:
    struct Verdict {
        bool valid = false;
        ProofClaim claim;
    };
    void showError(const QString& error);
    void showVerdict(const Verdict& verdict);
    void setVerifying(bool verifying);
    void placeResult(QWidget* result);

    QVBoxLayout* _column;
    QPlainTextEdit* _paste;
    TarvexButton* _verify;
    TarvexButton* _import;
    QWidget* _result = nullptr;
    int _checks = 0;
};

}  // namespace tarvex
