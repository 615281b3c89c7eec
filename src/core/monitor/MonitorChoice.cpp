/*
 * Keeps the user's chosen monitor values as a text file in the user configuration directory, one
 * number per line. Loading trims each line and drops blanks and repeats, keeping the first order
 * seen. Saving writes the whole list through QSaveFile.
 */
#include "MonitorChoice.h"

#include "common/AppPaths.h"
#include "common/InputFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace dr420 {

QString monitorChoicePath()
{
    return userConfigFilePath(QStringLiteral("monitor-values.txt"));
}

QStringList loadMonitorChoice(const QStringList &fallback, QString *problem)
{
    const InputFile file = readInputFile(monitorChoicePath(), 64 * 1024);
    if (problem)
        *problem = file.reason;
    if (!file.ok())
        return fallback;
    QStringList numbers;
    for (const QByteArray &line : file.bytes.split('\n')) {
        const QString pno = QString::fromUtf8(line).trimmed();
        if (!pno.isEmpty() && !numbers.contains(pno))
            numbers << pno;
    }
    // A file holding only blank lines counts as no choice, like an unreadable one, so the caller's
    // fallback is used.
    return numbers.isEmpty() ? fallback : numbers;
}

bool saveMonitorChoice(const QStringList &numbers)
{
    const QString path = monitorChoicePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const QString &pno : numbers)
        file.write(pno.toUtf8() + '\n');
    // Until commit succeeds, the previous file stays untouched, so a failed write never leaves
    // half a list.
    return file.commit();
}

} // namespace dr420
