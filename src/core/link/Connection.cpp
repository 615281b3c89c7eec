/*
 * Loads and saves the setup dialog's port lists through PositionalIni, and runs the connection
 * procedure against the installed link driver. PortSettings::load reads each key's comma list from
 * section 0 and its last choice from section 1, cutting long lists; saveCurrent writes section 1
 * only. connectDrive first fills LinkSettings, which readDriveRegister reads for the interface and
 * station. On RS232 it then looks for the drive at each of the three rates before sending command
 * 50. Finally it reopens the port at the chosen rate, probing an RS485 drive up to ten times, and
 * every failure returns its own outcome.
 */
#include "Connection.h"

#include "Link.h"
#include "Protocol.h"
#include "common/Messages.h"
#include "common/PositionalIni.h"
#include "common/TextNumbers.h"
#include "common/Wait.h"


namespace dr420 {

const std::array<QString, PortSettings::Count> &PortSettings::keys()
{
    // The order matches the List enum, so keys()[Port] is "port"; load and saveCurrent index lists
    // and values by the same k.
    static const std::array<QString, Count> k = {QStringLiteral("port"), QStringLiteral("baudrate"),
                                                 QStringLiteral("station"), QStringLiteral("interface"),
                                                 QStringLiteral("protocol")};
    return k;
}

QStringList PortSettings::splitList(const QString &value)
{
    QStringList pieces;
    qsizetype from = 0;
    // Trace for "a,,b,": comma at 1 gives "a", comma at 2 gives "", comma at 4 gives "b". From is
    // then 5, the size, so the loop ends without a last empty item. An empty value gives an empty
    // list.
    while (from < value.size()) {
        const qsizetype comma = value.indexOf(QLatin1Char(','), from);
        if (comma < 0) {
            pieces << value.mid(from);
            break;
        }
        pieces << value.mid(from, comma - from);
        from = comma + 1;
    }
    return pieces;
}

int PortSettings::match(const QStringList &items, const QString &current)
{
    for (int i = 0; i < items.size(); ++i)
        if (items[i] == current)
            return i;
    return -1;
}

PortSettings PortSettings::load(const QString &path)
{
    PortSettings s;
    const PositionalIni ini(path);
    // Every list and current value stays empty here; only problem is set.
    if (!ini.readable()) {
        s.problem = ini.problem() + QStringLiteral(" The port lists are empty.");
        return s;
    }
    QStringList cut;
    for (int k = 0; k < Count; ++k) {
        QStringList &list = s.items[size_t(k)];
        list = splitList(ini.value(0, keys()[size_t(k)]));
        // A 300-item list keeps items 0..255, and its key goes into the message.
        if (list.size() > kMaxItems) {
            cut << keys()[size_t(k)];
            list = list.mid(0, kMaxItems);
        }
        // The current value is not checked against its list; match() gives -1 when it is absent.
        s.current[size_t(k)] = ini.value(1, keys()[size_t(k)]);
    }
    if (!cut.isEmpty())
        s.problem = QStringLiteral("\"%1\": only the first %2 items of %3 are offered.")
                        .arg(path, QString::number(kMaxItems), cut.join(QStringLiteral(", ")));
    return s;
}

bool PortSettings::saveCurrent(const QString &path, const std::array<QString, Count> &chosen)
{
    PositionalIni ini(path);
    // Both sections must exist so that index 1 addresses the second one, even in a new file.
    ini.ensureSections({QStringLiteral("PortList"), QStringLiteral("Current")});
    for (int k = 0; k < Count; ++k)
        ini.setValue(1, keys()[size_t(k)], chosen[size_t(k)]);
    return ini.save();
}

namespace {
const QString kCaptionEstablish = QStringLiteral("Establish connection");

void openFailed()
{
    // The driver's detail may be empty, and then only the first line is shown.
    const QString detail = linkDriver().lastOpenError();
    QString text = QStringLiteral("Serial port failed to open!");
    if (!detail.isEmpty())
        text += QLatin1Char('\n') + detail;
    showMessage(text, kCaptionEstablish, MessageIcon::Warning);
}

} // namespace

bool rs232RateSupported(int baud)
{
    return baud == 19200 || baud == 57600 || baud == 115200;
}

ConnectOutcome connectDrive(const ConnectRequest &request, const std::function<void(int)> &sleepFor)
{
    const auto sleep = [&](int ms) { waitMs(sleepFor, ms); };
    LinkSettingsData &settings = LinkSettings();
    // Indices count from 0, while the link counts ports and stations from 1: portIndex 2 opens
    // port 3.
    settings.station = request.stationIndex + 1;
    settings.baudRate = leadingInt(request.baudText);
    settings.rs485 = request.interfaceText == kRs485Interface;
    const int port = request.portIndex + 1;
    // Passed as LinkOpen's last argument: 2 for RS485, 0 for RS232. The RS232 probes below always
    // open with 0.
    const int stopCode = settings.rs485 ? 2 : 0;

    // Command 50 knows three rates: any other would switch the drive to
    // 19200 while the program talks at another.
    if (!settings.rs485 && !rs232RateSupported(settings.baudRate)) {
        showMessage(QStringLiteral("The RS232 interface of the drive runs at 19200, 57600 or 115200 bit/s, not at %1. "
                                   "Nothing was sent.")
                        .arg(request.baudText.trimmed()),
                    kCaptionEstablish, MessageIcon::Warning);
        return ConnectOutcome::RateUnsupported;
    }

    if (!settings.rs485) {
        bool found = false;
        // The first rate whose second run-state read succeeds wins; the remaining rates are not
        // tried.
        for (int candidate : {19200, 57600, 115200}) {
            LinkClose();
            // A port that will not open ends the whole procedure; no other rate is tried.
            if (!LinkOpen(port, candidate, 0, 8, 0)) {
                openFailed();
                return ConnectOutcome::OpenFailed;
            }
            const uint8_t zeros[4] = {0, 0, 0, 0};
            uint8_t ignored[4] = {0, 0, 0, 0};
            LinkCommand(kCmdStopSampling, zeros, ignored);
            sleep(50);
            {
                // Both reads run under one hold of the lock, so no other register access slips
                // between them. They pass false because this thread already holds the
                // non-recursive mutex.
                std::lock_guard<std::mutex> lock(linkLock());
                readDriveRegister(kRunStateRegister, false);
                sleep(50);
                // Only the second answer counts: the first may meet a drive still streaming.
                found = readDriveRegister(kRunStateRegister, false).ok();
            }
            if (!found)
                continue;
            sleep(50);
            // The code for the chosen rate is sent at the rate the drive was found at. Example:
            // found at 19200, chosen 115200, so command 50 carries 115200's code at 19200.
            const uint8_t rate[4] = {protocol::baudCode(settings.baudRate), 0, 0, 0};
            uint8_t response[4] = {0, 0, 0, 0};
            if (!LinkCommand(kCmdSetRate, rate, response)) {
                showMessage(QStringLiteral("Set the baud rate of the RS232 interface failed!"));
                LinkClose();
                return ConnectOutcome::BaudRefused;
            }
            break;
        }
        if (!found) {
            LinkClose();
            showMessage(QStringLiteral("RS232 interface connection failed!"));
            return ConnectOutcome::NoAnswerRs232;
        }
    }

    // On RS232 the drive has just been switched to settings.baudRate, so the port follows it
    // there.
    LinkClose();
    if (!LinkOpen(port, settings.baudRate, 0, 8, stopCode)) {
        openFailed();
        return ConnectOutcome::OpenFailed;
    }
    if (settings.rs485) {
        bool answered = false;
        // At most 10 reads with 10 ms between failures; these take the link lock themselves.
        for (int attempt = 0; attempt < 10 && !answered; ++attempt) {
            answered = readDriveRegister(kRunStateRegister).ok();
            if (!answered)
                sleep(10);
        }
        if (!answered) {
            showMessage(QStringLiteral("Connection failed!\n1.Please confirm that the serial cable connection is "
                                       "normal. \n2. Please confirm that the serial port settings of the connection "
                                       "device are consistent. \n"),
                        QStringLiteral("establish connection"));
            LinkClose();
            return ConnectOutcome::NoAnswerRs485;
        }
    }
    // On RS232 the drive is not asked again at the new rate.
    return ConnectOutcome::Connected;
}

} // namespace dr420
