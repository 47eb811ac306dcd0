#pragma once
// A byte count as people read it.

#include <QString>

namespace tarvex {

// "0 B" below one byte; otherwise the value in the largest of B, KB, MB, GB and TB that keeps
// it at least 1 (binary steps, TB at most), whole in bytes and from 100 on, else to a tenth.
QString formatBytes(qint64 bytes);

}  // namespace tarvex
