#include "AppLocale.h"

QLocale AppLocale::forSystem(const QLocale& system)
{
    // LANG and LC_ALL unset, "C", "C.UTF-8" and "POSIX" all read as the C locale.
    if (system.language() == QLocale::C)
        return QLocale(QLocale::Spanish, QLocale::Chile);
    return system;
}

void AppLocale::apply()
{
    QLocale::setDefault(forSystem(QLocale::system()));
}
