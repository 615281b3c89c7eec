/*
 * Builds the serial port setup dialog: five combo boxes filled from the settings file, a label
 * that describes the device behind the chosen port, a drive finder and Confirm/Cancel buttons.
 * Confirm saves the chosen texts to the settings file, then calls connectDrive and closes the
 * dialog only on ConnectOutcome::Connected. Find Drive runs a DriveScan on a std::thread that
 * shares the m_stopScan flag with stopFinding; progress and the result are posted back to the
 * dialog's thread, where scanEnded joins the thread and copies the first hit into the lists. The
 * destructor and reject both call stopFinding, so the thread is joined before the dialog goes.
 */
#include "OpenCommDlg.h"

#include "controls/BtnST.h"
#include "common/AppPaths.h"
#include "link/ComPortMap.h"
#include "link/Connection.h"
#include "link/SerialDeviceInfo.h"
#include "common/Artwork.h"

#include "common/Messages.h"
#include "common/TextNumbers.h"

#include <QComboBox>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QVBoxLayout>

namespace dr420 {

COpenCommDlg::COpenCommDlg(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Serial Port Setup"));
    setObjectName(QStringLiteral("openCommDlg"));
    // labels[i], names[i] and m_lists[i] are paired by index, and the lists are later reached as
    // m_lists[PortSettings::Port] and so on, so the order here has to follow the PortSettings slot
    // numbers.
    const char *labels[PortSettings::Count] = {"Comm Port:", "Baud Rate:", "Station No:", "Interface:", "Protocol:"};
    const char *names[PortSettings::Count] = {"portList", "baudList", "stationList", "interfaceList", "protocolList"};
    auto *form = new QFormLayout;
    for (int i = 0; i < PortSettings::Count; ++i) {
        m_lists[i] = new QComboBox;
        m_lists[i]->setObjectName(QLatin1String(names[i]));
        m_lists[i]->setEditable(false);
        m_lists[i]->setMinimumWidth(180);
        form->addRow(QLatin1String(labels[i]), m_lists[i]);
    }
    m_confirm = new CButtonST(QStringLiteral("Confirm"), artwork::confirmIcon());
    m_confirm->setObjectName(QStringLiteral("confirmButton"));
    m_cancel = new CButtonST(QStringLiteral("Cancle"), artwork::cancelIcon());
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    // Enter confirms, which saves the settings and connects.
    m_confirm->setDefault(true);
    connect(m_confirm, &QPushButton::clicked, this, &COpenCommDlg::confirm);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_confirm);
    buttons->addWidget(m_cancel);
    // Which device the chosen COM port is: beside the setup, not part of it.
    m_portInfo = new QLabel;
    m_portInfo->setObjectName(QStringLiteral("portInfo"));
    m_portInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_portInfo->setWordWrap(true);
    m_portInfo->setFixedWidth(340);
    // Finding the drive when nobody knows its rate or station.
    m_find = new QPushButton(QStringLiteral("&Find Drive..."));
    m_find->setObjectName(QStringLiteral("findDriveButton"));
    m_find->setToolTip(QStringLiteral("Ask the chosen port for drives: RS232 at 19200/57600/115200, RS485 at "
                                      "4800-115200, stations 1-16"));
    m_stopFind = new QPushButton(QStringLiteral("S&top"));
    m_stopFind->setObjectName(QStringLiteral("stopFindButton"));
    m_stopFind->hide();
    m_findProgress = new QProgressBar;
    m_findProgress->setObjectName(QStringLiteral("findProgress"));
    m_findProgress->hide();
    m_findState = new QLabel;
    m_findState->setObjectName(QStringLiteral("findState"));
    m_findState->setWordWrap(true);
    m_findState->setFixedWidth(340);
    m_findState->hide();
    connect(m_find, &QPushButton::clicked, this, &COpenCommDlg::findDrive);
    connect(m_stopFind, &QPushButton::clicked, this, &COpenCommDlg::stopFinding);
    auto *finder = new QHBoxLayout;
    finder->addWidget(m_find);
    finder->addWidget(m_findProgress, 1);
    finder->addWidget(m_stopFind);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_portInfo);
    layout->addLayout(finder);
    layout->addWidget(m_findState);
    layout->addLayout(buttons);
    // The dialog takes exactly the size its contents need, so it grows and shrinks as the finder's
    // progress bar, Stop button and state label are shown and hidden.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The lists are filled before these connections exist and with each list's signals blocked, so
    // showPortDevice is called once by hand below instead of once per item.
    loadLists();
    // Each change of interface or line format reapplies the coupling, so with the second interface
    // chosen no other line format can stay selected.
    for (int which : {int(PortSettings::Interface), int(PortSettings::Protocol)})
        connect(m_lists[which], &QComboBox::currentIndexChanged, this, &COpenCommDlg::coupleLineFormat);
    connect(m_lists[PortSettings::Port], &QComboBox::currentIndexChanged, this, &COpenCommDlg::showPortDevice);
    showPortDevice();
}

COpenCommDlg::~COpenCommDlg()
{
    // A std::thread that is still joinable when destroyed calls std::terminate, so the scan is
    // stopped and joined first.
    stopFinding();
}

void COpenCommDlg::reject()
{
    stopFinding();
    QDialog::reject();
}

void COpenCommDlg::stopFinding()
{
    // Set before the join so the running scan sees it and ends early; it stays true until
    // findDrive clears it for the next scan.
    m_stopScan = true;
    // Not joinable when no scan was started or when the result lambda posted below has already
    // joined it.
    if (m_scan.joinable())
        m_scan.join(); // a probe is at most a fraction of a second
}

void COpenCommDlg::findDrive()
{
    // One scan at a time: a click while the thread has not been joined does nothing.
    if (m_scan.joinable())
        return;
    // The port list's index plus one is the COM number, so its first item is COM1; an empty
    // resolve result means that number maps to no device, and ComPortMap::problem says why.
    const int portNumber = m_lists[PortSettings::Port]->currentIndex() + 1;
    const QString port = m_lists[PortSettings::Port]->currentText();
    ScanOptions options;
    options.device = ComPortMap::resolve(portNumber);
    if (options.device.isEmpty()) {
        m_findState->setText(QStringLiteral("%1 stands for no device.").arg(port) + QLatin1Char(' ') +
                             ComPortMap::problem());
        m_findState->show();
        return;
    }
    // Find and Confirm stay disabled until scanEnded, so no second scan starts and no connection
    // is attempted while the scan holds the port.
    m_stopScan = false;
    m_find->setEnabled(false);
    m_confirm->setEnabled(false);
    m_findProgress->setValue(0);
    m_findProgress->show();
    m_stopFind->show();
    m_findState->setText(QStringLiteral("Looking for drives on %1...").arg(port));
    m_findState->show();
    // The dialog joins the scan before it goes, so `this` outlives the
    // thread; what the thread posts runs on the dialog's own thread.
    m_scan = std::thread([this, options, port] {
        DriveScan scan;
        std::vector<ScanHit> hits;
        QString error;
        // The progress callback runs on the scan thread, so it only posts a lambda; the widgets
        // are touched on the dialog's thread. An empty step keeps the state text as it was.
        const bool ok = scan.run(
            options,
            [this](int done, int total, const QString &step) {
                QMetaObject::invokeMethod(this, [this, done, total, step] {
                    m_findProgress->setRange(0, total);
                    m_findProgress->setValue(done);
                    if (!step.isEmpty())
                        m_findState->setText(step);
                });
            },
            &m_stopScan, &hits, &error);
        // hits, error and stopped are copied into the posted lambda because the thread's locals
        // are gone once it returns. The thread ends right after posting, so the join here waits
        // only briefly, and finding() is false before findFinished is emitted.
        QMetaObject::invokeMethod(this, [this, ok, hits, error, port, stopped = scan.stopped()] {
            if (m_scan.joinable())
                m_scan.join();
            scanEnded(ok, stopped, hits, error, port);
        });
    });
}

void COpenCommDlg::scanEnded(bool ok, bool stopped, const std::vector<ScanHit> &hits, const QString &error,
                             const QString &port)
{
    m_find->setEnabled(true);
    m_confirm->setEnabled(true);
    m_findProgress->hide();
    m_stopFind->hide();
    // Three outcomes: the scan could not use the port, it finished or was stopped with no hit, or
    // it found drives; only the last changes the lists.
    if (!ok) {
        m_findState->setText(QStringLiteral("%1 cannot be used: %2").arg(port, error));
    } else if (hits.empty()) {
        m_findState->setText(stopped ? QStringLiteral("Stopped; no drive found so far on %1.").arg(port)
                                     : QStringLiteral("No drive answered on %1.").arg(port));
    } else {
        // Only the first hit fills the lists; every hit is named in the state text.
        const ScanHit &hit = hits.front();
        const auto choose = [](QComboBox *list, const std::function<bool(const QString &)> &fits) {
            for (int i = 0; i < list->count(); ++i)
                if (fits(list->itemText(i))) {
                    list->setCurrentIndex(i);
                    return true;
                }
            return false;
        };
        // An interface item fits when it contains "Interface" and its equality with
        // kRs485Interface matches the hit: an RS232 hit takes the first such item that is not
        // kRs485Interface.
        choose(m_lists[PortSettings::Interface],
               [&](const QString &t) { return (t == kRs485Interface) == hit.rs485 && t.contains(QLatin1String("Interface")); });
        // Called directly because the interface signal does not fire when the index was already
        // the one chosen, yet the line format may have been changed since.
        coupleLineFormat(); // RS485: its line format
        if (!hit.rs485)
            chooseRs232LineFormat();
        // A rate item fits when leadingInt of its text equals hit.baud; when none fits, the baud
        // list keeps its earlier choice and the message below says so.
        const bool rateListed = choose(m_lists[PortSettings::Baud], [&](const QString &t) { return leadingInt(t) == hit.baud; });
        // RS232 has no station, so the station list is left as it was for an RS232 hit.
        if (hit.rs485)
            choose(m_lists[PortSettings::Station], [&](const QString &t) { return leadingInt(t) == hit.station; });
        QStringList found;
        for (const ScanHit &h : hits)
            found << (h.rs485 ? QStringLiteral("RS485 at %1 bit/s, station %2").arg(h.baud).arg(h.station)
                              : QStringLiteral("RS232 at %1 bit/s").arg(h.baud)) +
                         (h.running ? QStringLiteral(" (running)") : QString());
        // For example "Found on COM3: RS485 at 19200 bit/s, station 1 (running)." plus the rate
        // note when the rate was not listed.
        m_findState->setText(QStringLiteral("Found on %1: %2.%3")
                                 .arg(port, found.join(QStringLiteral("; ")),
                                      rateListed ? QString()
                                                 : QStringLiteral(" %1 bit/s is not in the rate list of settings.ini.")
                                                       .arg(hit.baud)));
        // Enter takes what was found.
        m_confirm->setDefault(true);
        m_confirm->setFocus();
    }
    // Disabling Find and Confirm moved the focus away from them.
    if (!m_confirm->hasFocus())
        m_find->setFocus(); // not the Cancel button the disabled ones left it on
    // Emitted for every outcome, after the widgets show it.
    emit findFinished();
}

QString COpenCommDlg::portDeviceText(int portNumber)
{
    // Three texts: "COM3: no device." with the map's problem, "COM3: no device (not present)", or
    // the device path with its description, plus the resolved path when it differs, a stable name
    // for the map file when one differs from the path, and any latency warning on further lines.
    const QString device = ComPortMap::resolve(portNumber);
    if (device.isEmpty()) {
        if (const QString problem = ComPortMap::problem(); !problem.isEmpty())
            return QStringLiteral("COM%1: no device. ").arg(portNumber) + problem;
        return QStringLiteral("COM%1: no device (not present)").arg(portNumber);
    }
    const SerialDeviceInfo info = describeSerialDevice(device);
    QString text = QStringLiteral("COM%1 = %2").arg(portNumber).arg(device);
    if (info.present && info.realDevice != device)
        text += QStringLiteral(" (%1)").arg(info.realDevice);
    text += QStringLiteral(": ") + info.describe();
    if (!info.stableName.isEmpty() && info.stableName != device)
        text += QStringLiteral("\nStable name for %1: COM%2=%3").arg(ComPortMap::fileName()).arg(portNumber).arg(info.stableName);
    if (const QString warning = info.latencyWarning(); !warning.isEmpty())
        text += QLatin1Char('\n') + warning;
    return text;
}

void COpenCommDlg::showPortDevice()
{
    const int index = m_lists[PortSettings::Port]->currentIndex();
    // An empty port list gives index -1 and an empty label; otherwise the COM number is the index
    // plus one, as in findDrive.
    m_portInfo->setText(index < 0 ? QString() : portDeviceText(index + 1));
}

QString COpenCommDlg::settingsPath()
{
    return appFilePath(AppFile::Settings);
}

void COpenCommDlg::loadLists()
{
    const PortSettings s = PortSettings::load(settingsPath());
    for (int i = 0; i < PortSettings::Count; ++i) {
        QComboBox *list = m_lists[i];
        // Blocking keeps clear, addItems and setCurrentIndex from firing showPortDevice and
        // coupleLineFormat while the other lists are still half filled.
        QSignalBlocker quiet(list);
        list->clear();
        list->addItems(s.items[size_t(i)]);
        list->setCurrentIndex(PortSettings::match(s.items[size_t(i)], s.current[size_t(i)]));
    }
    // Applied once after all lists hold their items, since their signals were blocked.
    coupleLineFormat();
    // The lists are still filled from what could be loaded; the problem is shown as a warning.
    if (!s.problem.isEmpty())
        showMessage(s.problem, windowTitle(), MessageIcon::Warning);
}

void COpenCommDlg::coupleLineFormat()
{
    // With the second interface (RS485) the line format is fixed to its second item.
    if (m_lists[PortSettings::Interface]->currentIndex() == 1 && m_lists[PortSettings::Protocol]->count() > 1) {
        QSignalBlocker quiet(m_lists[PortSettings::Protocol]);
        m_lists[PortSettings::Protocol]->setCurrentIndex(1);
    }
}

void COpenCommDlg::chooseRs232LineFormat()
{
    // The RS485 one is the second item (the coupling above); RS232 opens the
    // port with one stop bit: the first other item that says so, else the first other.
    QComboBox *formats = m_lists[PortSettings::Protocol];
    // Item 1 is skipped whenever there is more than one item. Each text is split on dashes,
    // commas, spaces and "(": "8-N-1" gives 8, N, 1 and is taken because its third field is "1".
    // With no such item, the first one not skipped is used.
    int chosen = -1;
    for (int i = 0; i < formats->count(); ++i) {
        if (i == 1 && formats->count() > 1)
            continue;
        const QStringList fields = formats->itemText(i).split(QRegularExpression(QStringLiteral("[-,\\s(]+")),
                                                              Qt::SkipEmptyParts);
        if (fields.size() >= 3 && fields[2] == QLatin1String("1")) {
            chosen = i;
            break;
        }
        if (chosen < 0)
            chosen = i;
    }
    if (chosen >= 0)
        formats->setCurrentIndex(chosen);
}

void COpenCommDlg::confirm()
{
    // A list with no current item (index -1) saves an empty string for its slot.
    std::array<QString, PortSettings::Count> chosen;
    for (int i = 0; i < PortSettings::Count; ++i)
        chosen[size_t(i)] = m_lists[i]->currentIndex() >= 0 ? m_lists[i]->currentText() : QString();
    // The choice is kept whatever the attempt brings.
    PortSettings::saveCurrent(settingsPath(), chosen);

    ConnectRequest request;
    // Port and station go to the request as indexes, baud rate and interface as the texts chosen.
    request.portIndex = m_lists[PortSettings::Port]->currentIndex();
    request.baudText = chosen[PortSettings::Baud];
    request.stationIndex = m_lists[PortSettings::Station]->currentIndex();
    request.interfaceText = chosen[PortSettings::Interface];
    // connectDrive runs on this thread and blocks the dialog until it returns.
    setCursor(Qt::WaitCursor);
    const ConnectOutcome outcome = connectDrive(request);
    unsetCursor();
    // connected() reports true only after this point.
    if (outcome != ConnectOutcome::Connected)
        return; // the message was shown; the dialog stays for another try
    m_connected = true;
    accept();
}

} // namespace dr420
