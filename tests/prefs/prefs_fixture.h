#pragma once
// Loads one holder against a settings store holding (or lacking) one text.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "await_task.h"
#include "settings_store_fake.h"

namespace tarvex::testing {

class PrefsTest : public ::testing::Test {
  protected:
    void SetUp() override { store = &FakeCoreApi::install<SettingsStoreFake>(); }

    void storeText(const std::string& key, const std::optional<std::string>& text) {
        if (text)
            store->stored[key] = *text;
        else
            store->stored.erase(key);
    }

    // The first value of a fresh holder of type H with `text` under `key`.
    template <typename H>
    auto firstValueWith(const std::string& key, const std::optional<std::string>& text) {
        storeText(key, text);
        H holder;
        return awaitTask(holder.first());
    }

    SettingsStoreFake* store = nullptr;
};

}  // namespace tarvex::testing
