#pragma once
#include "base/Expected.h"

#include <QString>

// Registration of the application to start with the session.
class LaunchAtLoginService {
public:
    virtual ~LaunchAtLoginService() = default;
    virtual bool isEnabled() const = 0;
    // The Spanish description of the failure, if any.
    virtual Expected<void, QString> setEnabled(bool enabled) = 0;
};
