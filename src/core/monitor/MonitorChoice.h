#pragma once

#include <QString>
#include <QStringList>

namespace dr420 {

// What the user chose to watch, kept per user in the XDG config folder
// ("monitor-values.txt", one parameter number a line), apart from the
// program's own settings files.
QString monitorChoicePath();
// The numbers kept, or `fallback` when nothing was kept or the file cannot
// be read (`problem` then says why).
QStringList loadMonitorChoice(const QStringList &fallback, QString *problem = nullptr);
bool saveMonitorChoice(const QStringList &numbers);

} // namespace dr420
