#pragma once

#include "link/DriveScan.h"

#include <QDialog>

#include <atomic>
#include <thread>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace dr420 {

class CButtonST;

// "Serial Port Setup": port, baud rate, station, interface and line format
// from "settings.ini"; Confirm saves the choice and connects.
class COpenCommDlg : public QDialog
{
    Q_OBJECT
public:
    explicit COpenCommDlg(QWidget *parent = nullptr);
    ~COpenCommDlg() override;

    bool connected() const { return m_connected; }
    QComboBox *list(int which) const { return m_lists[which]; }

    // Confirm without waiting for a click (the button's slot).
    void confirm();
    // Cancel: a scan under way stops first.
    void reject() override;

    static QString settingsPath();
    // "COM3 = /dev/ttyUSB0: USB adapter FTDI FT232R USB UART (0403:6001), ...", or not present.
    static QString portDeviceText(int portNumber);
    QLabel *portInfo() const { return m_portInfo; }

    // "Find Drive...": scans the chosen port (beside the dialog's own settings) and
    // fills port, rate, station and interface from the first drive found.
    void findDrive();
    void stopFinding();
    bool finding() const { return m_scan.joinable(); }
    QPushButton *findButton() const { return m_find; }
    QProgressBar *findProgress() const { return m_findProgress; }
    QLabel *findState() const { return m_findState; }

signals:
    void findFinished();

private:
    void loadLists();
    void coupleLineFormat();
    // The line format that belongs to RS232 (what Find Drive sets with it).
    void chooseRs232LineFormat();
    void showPortDevice();

    QComboBox *m_lists[5] = {};
    CButtonST *m_confirm = nullptr;
    CButtonST *m_cancel = nullptr;
    QLabel *m_portInfo = nullptr;
    bool m_connected = false;
    void scanEnded(bool ok, bool stopped, const std::vector<ScanHit> &hits, const QString &error, const QString &port);
    QPushButton *m_find = nullptr;
    QPushButton *m_stopFind = nullptr;
    QProgressBar *m_findProgress = nullptr;
    QLabel *m_findState = nullptr;
    std::thread m_scan;
    std::atomic<bool> m_stopScan{false};
};

} // namespace dr420
