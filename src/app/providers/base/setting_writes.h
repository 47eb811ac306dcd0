#pragma once
// Writes to the settings store in the order they were asked for, key by key. The core runs calls
// on several workers, so two quick writes of one key (two zoom steps, two toggles) could land in
// the other order and leave the older value stored; each write here waits for the one before it
// under the same key. Only the UI thread calls this.

#include <qcoro/qcorotask.h>
#include <QString>

#include <optional>
#include <string>

namespace tarvex {

// Saves `text` under `key` after every earlier write of that key has finished; throws the save's
// failure (an earlier write's failure does not stop this one).
QCoro::Task<void> saveSettingInOrder(std::string key, std::string text);

// The text stored under `key`; none when it is missing, empty or cannot be read.
QCoro::Task<std::optional<QString>> readSettingText(std::string key);

}  // namespace tarvex
