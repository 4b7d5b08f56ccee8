// Citavo: connection, booking lookup and outcome upload.
#include "AppModel.h"

QCoro::Task<> AppModel::refreshCitavoConnectionStatus(bool reportErrors)
{
    Q_UNUSED(reportErrors);
    co_return;
}
