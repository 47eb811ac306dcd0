#pragma once
// One voice hotkey as its stored binding text ("ctrl+shift+m"). The text is kept as it is; the
// hotkey controller parses it and falls back to the default binding when it does not parse.

#include "app/providers/base/preference_notifier.h"

namespace tarvex {

class KeybindNotifier : public AsyncPreferenceNotifier<std::string> {
  public:
    KeybindNotifier(std::string key, std::string defaultBinding, QObject* parent = nullptr)
        : AsyncPreferenceNotifier<std::string>(
              std::move(key),
              [defaultBinding](const prefs::StoredText& text) {
                  return prefs::isBlank(text) ? defaultBinding : *text;
              },
              parent),
          _defaultBinding(std::move(defaultBinding)) {}

    const std::string& defaultBinding() const { return _defaultBinding; }

    QCoro::Task<void> setBinding(std::string binding) {
        std::string stored = binding;
        return store(std::move(binding), std::move(stored));
    }

  private:
    std::string _defaultBinding;
};

}  // namespace tarvex
