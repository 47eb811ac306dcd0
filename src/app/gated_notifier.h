#pragma once
// An observable phase value that knows whether anybody listens: it calls its gate when the first
// listener arrives and when the last one leaves, so a clock behind it runs only while watched.

#include <QObject>
#include <functional>
#include <map>

namespace tarvex {

class GatedNotifier : public QObject {
    Q_OBJECT
  public:
    explicit GatedNotifier(std::function<void()> gate, QObject* parent = nullptr);

    double value() const { return _value; }
    void setValue(double value);

    // `listener` runs on every change until `unlisten(id)` or until `context` is destroyed.
    int listen(QObject* context, std::function<void(double)> listener);
    void unlisten(int id);
    int listenerCount() const { return static_cast<int>(_listeners.size()); }

  signals:
    void valueChanged(double value);

  private:
    struct Listener {
        QMetaObject::Connection onChange;
        QMetaObject::Connection onContextGone;
    };

    std::function<void()> _gate;
    double _value = 0.0;
    int _nextId = 1;
    std::map<int, Listener> _listeners;
};

}  // namespace tarvex
