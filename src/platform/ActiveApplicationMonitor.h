#pragma once
// Reports that an application has come into use, by the names Linux shows for
// it: its program, its application name, its Flatpak id, its window class. What
// the names mean is the caller's business.
#include <QObject>
#include <QStringList>

class ActiveApplicationMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ActiveApplicationMonitor() override = default;

    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

signals:
    // Never empty; may hold repeats in different letter case.
    void applicationActivated(const QStringList& identifiers);
};
