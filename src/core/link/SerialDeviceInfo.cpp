/*
 * Builds a description of a serial device from the path the user gave, from sysfs and from the
 * /dev/serial/by-id links, for the port dialog to show. describeSerialDevice resolves the path and
 * sorts it into one of three kinds: pseudo-terminal, plain serial port, or USB adapter (found by
 * walking up from the tty's sysfs device). It then fills in the driver, the USB identity, the
 * latency timer and a stable by-id name. describe() joins whatever fields are known into one line,
 * and latencyWarning() adds advice when the timer is too high.
 */
#include "SerialDeviceInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace dr420 {

namespace {
// A sysfs attribute: one short line.
QString attribute(const QString &dir, const QString &name)
{
    QFile f(dir + QLatin1Char('/') + name);
    // A missing or unreadable attribute gives an empty string, which callers treat as unknown.
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.read(256)).trimmed();
}
} // namespace

QString SerialDeviceInfo::describe() const
{
    if (!present)
        return QStringLiteral("not present");
    QStringList parts;
    QString what = kind;
    // Trimming after the join drops the space left by an empty half: vendor "" and product "X"
    // give "X", and both empty give an empty name.
    const QString name = QStringList{vendor, product}.join(QLatin1Char(' ')).trimmed();
    if (!name.isEmpty())
        what += QLatin1Char(' ') + name;
    if (!usbId.isEmpty())
        what += QStringLiteral(" (%1)").arg(usbId);
    parts << what;
    if (!serial.isEmpty())
        parts << QStringLiteral("serial %1").arg(serial);
    if (!driver.isEmpty())
        parts << QStringLiteral("driver %1").arg(driver);
    // -1 means unknown, so the timer is left out rather than shown as -1 ms.
    if (latencyTimerMs >= 0)
        parts << QStringLiteral("latency timer %1 ms").arg(latencyTimerMs);
    return parts.join(QStringLiteral(", "));
}

QString SerialDeviceInfo::latencyWarning() const
{
    // Unknown (-1) and 0 to 2 ms give no warning; the common 16 ms does.
    if (latencyTimerMs <= kLatencyWarnAboveMs)
        return QString();
    const QString name = QFileInfo(realDevice).fileName();
    return QStringLiteral("The adapter's latency timer is %1 ms: parameters read and write slowly. Lower it to 1 ms: "
                          "echo 1 | sudo tee /sys/bus/usb-serial/devices/%2/latency_timer (the manual gives a udev rule "
                          "that keeps it).")
        .arg(latencyTimerMs)
        .arg(name);
}

SerialDeviceInfo describeSerialDevice(const QString &device, const QString &sysRoot, const QString &byIdDir)
{
    SerialDeviceInfo info;
    info.device = device;
    const QFileInfo fi(device);
    // The canonical path follows links, so a by-id name or other link is described as the tty it
    // points to.
    info.realDevice = fi.exists() ? fi.canonicalFilePath() : device;
    info.present = fi.exists();
    if (!info.present)
        return info;
    const QString name = QFileInfo(info.realDevice).fileName();
    // Pseudo-terminals have no sysfs tty device, so no driver, latency or by-id name is looked up.
    if (info.realDevice.startsWith(QLatin1String("/dev/pts/")) || info.realDevice == QLatin1String("/dev/ptmx")) {
        info.kind = QStringLiteral("pseudo-terminal");
        return info;
    }
    const QString tty = sysRoot + QStringLiteral("/class/tty/") + name + QStringLiteral("/device");
    const QFileInfo ttyDevice(tty);
    info.kind = QStringLiteral("serial port");
    if (ttyDevice.exists()) {
        info.driver = QFileInfo(tty + QStringLiteral("/driver")).canonicalFilePath().section(QLatin1Char('/'), -1);
        // The USB device is an ancestor of the tty's device: the first with a vendor id.
        QDir dir(ttyDevice.canonicalFilePath());
        // At most six levels up; if no directory has idVendor, kind stays "serial port".
        for (int up = 0; up < 6 && !dir.isRoot(); ++up) {
            const QString vendorId = attribute(dir.path(), QStringLiteral("idVendor"));
            if (!vendorId.isEmpty()) {
                info.kind = QStringLiteral("USB adapter");
                info.usbId = vendorId + QLatin1Char(':') + attribute(dir.path(), QStringLiteral("idProduct"));
                info.vendor = attribute(dir.path(), QStringLiteral("manufacturer"));
                info.product = attribute(dir.path(), QStringLiteral("product"));
                info.serial = attribute(dir.path(), QStringLiteral("serial"));
                break;
            }
            if (!dir.cdUp())
                break;
        }
    }
    bool latencyOk = false;
    const int latency = attribute(sysRoot + QStringLiteral("/bus/usb-serial/devices/") + name, QStringLiteral("latency_timer"))
                            .toInt(&latencyOk);
    // A parse failure or a value outside 0 to 255 keeps latencyTimerMs at -1.
    if (latencyOk && latency >= 0 && latency <= 255)
        info.latencyTimerMs = latency;
    const QDir byId(byIdDir);
    // Links are matched by what they resolve to; the first in name order wins.
    for (const QFileInfo &link : byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
        if (link.canonicalFilePath() == info.realDevice) {
            info.stableName = link.absoluteFilePath();
            break;
        }
    return info;
}

} // namespace dr420
