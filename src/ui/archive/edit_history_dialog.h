#pragma once
// The earlier versions of an edited archived message, oldest first, each with the time it was
// replaced, and the current version under them.

#include <vector>

#include "app/providers/archive/archive_records.h"
#include "message_proof.h"

class QWidget;

namespace tarvex {

class AppState;

void showEditHistoryDialog(QWidget* context, AppState& state, const ArchiveMessage& message,
                           const std::vector<ArchiveEditEntry>& edits, const MessageProofData& current);

}  // namespace tarvex
