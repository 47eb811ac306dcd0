#pragma once
// A value computed from other holders and recomputed whenever one of them changes; it announces a
// change only when the computed value differs.

#include <functional>
#include <initializer_list>

#include "app/providers/base/state_holder.h"

namespace tarvex {

template <typename T>
class DerivedValue : public StateNotifier<T> {
  public:
    DerivedValue(std::initializer_list<StateHolder*> sources, std::function<T()> compute,
                 QObject* parent = nullptr)
        : StateNotifier<T>(compute(), parent), _compute(std::move(compute)) {
        for (StateHolder* source : sources) {
            QObject::connect(source, &StateHolder::changed, this, [this] { this->setState(_compute()); });
        }
    }

  private:
    std::function<T()> _compute;
};

}  // namespace tarvex
