#pragma once

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <vector>

namespace dr420 {

// Finds drives on a serial device when the engineer does not know the
// interface, rate or station: RS232 at the command protocol's three rates,
// RS485 at every rate over a range of stations, each asked for its run
// state with a short time-out. It talks to the device directly, not through
// the link: a scan wants short waits, and an answer is taken by what it
// says (the station in a Modbus answer, the register in an RS232 one), so a
// late one still counts for the drive that sent it.
struct ScanHit {
    bool rs485 = false;
    int baud = 0;
    int station = 0; // RS485 only
    bool running = false;
};

struct ScanOptions {
    QString device;
    bool rs232 = true;
    bool rs485 = true;
    int firstStation = 1;
    int lastStation = 16;
    QList<int> rs232Rates{19200, 57600, 115200};
    QList<int> rs485Rates{4800, 9600, 19200, 38400, 57600, 115200};
};

// "rs485<TAB>38400<TAB>7<TAB>stopped", "rs232<TAB>57600<TAB>-<TAB>running"
QString formatScanHit(const ScanHit &hit);

class DriveScan
{
public:
    // (probes done, probes in all, what is being tried)
    using Progress = std::function<void(int, int, const QString &)>;

    // Runs the whole scan unless `stop` becomes true (checked between
    // probes). False when the device cannot be used; `error` says why.
    bool run(const ScanOptions &options, const Progress &progress, const std::atomic<bool> *stop,
             std::vector<ScanHit> *hits, QString *error);
    bool stopped() const { return m_stopped; }

    // How long one probe waits for its answer at `baud`.
    static int probeWaitMs(int baud, int frameBytes);

private:
    bool m_stopped = false;
};

} // namespace dr420
