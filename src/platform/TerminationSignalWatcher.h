#pragma once
// Turns SIGTERM, SIGINT and SIGHUP (logout on systemd desktops sends the first
// and the last) into a Qt signal on the thread that created the watcher, so the
// application can finish a recording before it exits. One watcher at a time.
#include <QObject>
#include <QSocketNotifier>
#include <memory>

class TerminationSignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignalWatcher(QObject* parent = nullptr);
    ~TerminationSignalWatcher() override; // puts the default handlers back

    bool isActive() const { return m_notifier != nullptr; }

signals:
    void terminationRequested(int signalNumber);

private:
    void readSignals();
    std::unique_ptr<QSocketNotifier> m_notifier;
};
