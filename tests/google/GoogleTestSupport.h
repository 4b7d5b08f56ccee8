#pragma once
#include "AwaitTask.h"

#include <QString>

// The failure's text, or nothing on success (QVERIFY2 evaluates its message either way).
template <typename R>
QString failureText(const R& result)
{
    return result.has_value() ? QString() : result.error().description();
}
