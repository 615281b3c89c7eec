/*
 * Maps numbered COM ports to device paths. An explicit COMn entry in a ComPorts section of the map
 * file wins; otherwise COMn is the nth serial device found under /dev. The section is found by
 * name rather than by position, and every call reads the file afresh through PositionalIni; the
 * set and remove calls also rewrite it.
 */
#include "ComPortMap.h"

#include "common/AppPaths.h"
#include "common/PositionalIni.h"

#include <QDir>
#include <QFileInfo>

namespace dr420 {
namespace {
const QString kSection = QStringLiteral("ComPorts");

int sectionIndex(const PositionalIni &ini)
{
    const QStringList names = ini.sectionNames();
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(kSection, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString key(int n)
{
    return QStringLiteral("COM%1").arg(n);
}
} // namespace

QString ComPortMap::defaultPath()
{
    return appFilePath(AppFile::ComPorts);
}

QStringList ComPortMap::presentDevices()
{
    QStringList devices;
    QStringList seen; // canonical paths
    const auto add = [&](const QString &path) {
        // Canonical paths merge links: a by-id link to ttyUSB0 and ttyUSB0 itself count once.
        // Because by-id is scanned first, its name is kept. A dangling link has an empty canonical
        // path and is skipped.
        const QString canonical = QFileInfo(path).canonicalFilePath();
        if (canonical.isEmpty() || seen.contains(canonical))
            return;
        seen << canonical;
        devices << path;
    };
    QDir byId(QStringLiteral("/dev/serial/by-id"));
    for (const QString &name : byId.entryList(QDir::System | QDir::Files, QDir::Name))
        add(byId.filePath(name));
    QDir dev(QStringLiteral("/dev"));
    for (const char *pattern : {"ttyUSB*", "ttyACM*", "ttyS*"}) {
        QStringList names = dev.entryList({QLatin1String(pattern)}, QDir::System, QDir::Name);
        // ttyS10 after ttyS9
        std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
            // Shorter names first, so ttyS9 sorts before ttyS10 rather than after ttyS1.
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
        for (const QString &name : names)
            add(dev.filePath(name));
    }
    return devices;
}

QString ComPortMap::resolve(int n, const QString &mapPath, const QStringList &present)
{
    const PositionalIni ini(mapPath);
    // An unreadable map gives no device at all, not the fallback to present devices.
    if (!ini.readable())
        return QString();
    const int section = sectionIndex(ini);
    const QString explicitDevice = section < 0 ? QString() : ini.value(section, key(n));
    if (!explicitDevice.isEmpty())
        return explicitDevice;
    // Port numbers are 1-based: COM1 is present[0], and 0 or a number past the list gives an empty
    // path.
    return n >= 1 && n <= present.size() ? present[n - 1] : QString();
}

QString ComPortMap::problem(const QString &mapPath)
{
    return PositionalIni(mapPath).problem();
}

QString ComPortMap::entry(const QString &mapPath, int n)
{
    const PositionalIni ini(mapPath);
    const int section = sectionIndex(ini);
    return section < 0 ? QString() : ini.value(section, key(n));
}

QString ComPortMap::resolve(int n, const QString &mapPath)
{
    return resolve(n, mapPath, presentDevices());
}

bool ComPortMap::setEntry(const QString &mapPath, int n, const QString &device)
{
    PositionalIni ini(mapPath);
    int section = sectionIndex(ini);
    if (section < 0) {
        QStringList names = ini.sectionNames();
        names << kSection;
        ini.ensureSections(names);
        // The list is one name longer than the file's sections, so exactly one section is
        // appended, at the end.
        section = ini.sectionCount() - 1;
    }
    // Any failure shows in save, which refuses a file that could not be read.
    ini.setValue(section, key(n), device);
    return ini.save();
}

bool ComPortMap::removeEntry(const QString &mapPath, int n)
{
    PositionalIni ini(mapPath);
    const int section = sectionIndex(ini);
    // Nothing to remove counts as success without writing. Removal leaves "COMn=" with an empty
    // value, which resolve treats as no entry.
    if (section < 0 || ini.value(section, key(n)).isEmpty())
        return true;
    ini.setValue(section, key(n), QString());
    return ini.save();
}

} // namespace dr420
