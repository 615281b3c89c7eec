// Settings files that are not files: the window says so, starts from its
// defaults, and leaves what is there as it is.
#include "GuiTestSupport.h"
#include "link/Connection.h"
#include "link/OpenCommDlg.h"
#include "link/SerialLinkDriver.h"
#include "shell/MainFrame.h"
#include "shell/MdiClient.h"
#include "shell/Splash.h"

#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMdiSubWindow>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

using namespace dr420;

namespace {
// A complete settings file with CRLF line ends that lists two ports, COM1 and COM2. portDialog
// writes it before planting, so in the comports.ini rows the port list still has exactly the two
// entries the test expects.
const QByteArray kSettings = "[PortList]\r\n"
                             "port=COM1,COM2\r\n"
                             "baudrate=9600,19200,57600,115200\r\n"
                             "station=1,2,3\r\n"
                             "interface=RS232-Interface,RS485-Interface\r\n"
                             "protocol=8-N-1,8-N-2(RTU)\r\n"
                             "[Current]\r\n"
                             "port=COM1\r\nbaudrate=115200\r\nstation=1\r\ninterface=RS232-Interface\r\nprotocol=8-N-1\r\n";

// Opens with WriteOnly, which truncates any existing file. A failed open is recorded as a test
// failure, and QVERIFY then returns only from this helper.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Puts something that is not a settings file where one is expected.
void plant(const QString &path, const QString &kind)
{
    // Clears the path first so that link, mkfifo and mkdir do not meet an existing entry. The
    // device kinds become symlinks, the FIFO gets mode 0600, and the large file is 8 << 20 = 8 388
    // 608 semicolons.
    QFile::remove(path);
    if (kind == QLatin1String("/dev/zero") || kind == QLatin1String("/dev/urandom"))
        QVERIFY(QFile::link(kind, path));
    else if (kind == QLatin1String("FIFO"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(path));
    else if (kind == QLatin1String("8 MB file"))
        writeFile(path, QByteArray(8 << 20, ';'));
    else
        QFAIL("unknown kind");
}

// What a path is, as far as the test can tell without reading a device.
QString fingerprint(const QString &path)
{
    // lstat, not stat, describes a symlink as the link itself, so the device behind it is never
    // opened. Only regular files are read and hashed to SHA-256 hex, so any rewrite of their bytes
    // changes the result.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("missing");
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("link to ") + QFile::symLinkTarget(path);
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("fifo");
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("folder");
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
}

// Declares the two data columns that both data functions fill.
void kinds()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("kind");
}

// Adds five rows per file name, one for each kind, named like "settings.ini as FIFO".
void addRows(const char *file)
{
    for (const char *kind : {"/dev/zero", "/dev/urandom", "FIFO", "folder", "8 MB file"})
        QTest::addRow("%s as %s", file, kind) << QString::fromLatin1(file) << QString::fromLatin1(kind);
}


// "[*]" is removed before comparing, so a modified mark does not hide a window. Each match adds 1
// through the bool-to-int conversion, so a duplicate window counts 2.
int countTitled(CMainFrame &frame, const QString &title)
{
    int n = 0;
    for (QMdiSubWindow *w : frame.mdiClient()->subWindowList())
        n += QString(w->windowTitle()).remove(QStringLiteral("[*]")) == title;
    return n;
}
} // namespace

class TestHostileSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        test::isolateUserFolders();
        CSplash::allow(false);
    }
    // LinkSettings is shared global state. Resetting it after every row keeps one row's settings
    // from leaking into the next.
    void cleanup() { LinkSettings() = LinkSettingsData{}; }

    // Ctrl+O with settings.ini or comports.ini not a file: the dialog opens
    // and says why, Connect opens no device (never the n-th one present), and
    // the file is left as it was.
    void portDialog_data()
    {
        // Ten rows: the five kinds for each of the two files.
        kinds();
        addRows("settings.ini");
        addRows("comports.ini");
    }
    void portDialog()
    {
        QFETCH(QString, file);
        QFETCH(QString, kind);
        test::ScratchProgramDir dir;
        test::RecordingDialogs dialogs;
        // A valid settings.ini is written first. In the settings.ini rows, plant then removes it
        // and puts the hostile entry in its place.
        writeFile(dir.file(QStringLiteral("settings.ini")), kSettings);
        QVERIFY(dir.copyFromBuild(QStringLiteral("DR420.mdb")));
        const QString path = dir.file(file);
        plant(path, kind);
        // Taken after planting and before any window exists, so the later comparison covers
        // everything the frame does.
        const QString before = fingerprint(path);
        SerialLinkDriver link;
        // The driver stays installed until after the frame is destroyed. An empty device() then
        // shows that no port was opened.
        setLinkDriver(&link);
        {
            CMainFrame frame;
            frame.show();
            QVERIFY(QTest::qWaitForWindowExposed(&frame));
            bool sawDialog = false;
            QString info;
            int ports = -1;
            // Registered before Ctrl+O. It records the label text and the port count, then calls
            // confirm() followed by reject().
            test::whenDialogShows<COpenCommDlg>([&](COpenCommDlg *dialog) {
                sawDialog = true;
                info = dialog->findChild<QLabel *>(QStringLiteral("portInfo"))->text();
                ports = dialog->list(PortSettings::Port)->count();
                dialog->confirm();
                dialog->reject();
            });
            QTest::keyClick(&frame, Qt::Key_O, Qt::ControlModifier);
            QTRY_VERIFY(sawDialog);
            QVERIFY(link.device().isEmpty()); // nothing was opened
            const QString why = QStringLiteral("\"%1\" cannot be read").arg(path);
            const QString all = dialogs.texts().join(QLatin1Char('|'));
            // An unreadable settings.ini gives an empty port list. An unreadable comports.ini
            // still leaves the two ports from kSettings, but the reason appears both in the label
            // and in the failed-open message.
            if (file == QLatin1String("settings.ini")) {
                QCOMPARE(ports, 0);
                QVERIFY2(all.contains(why), qPrintable(all));
            } else {
                QCOMPARE(ports, 2);
                QVERIFY2(info.contains(why), qPrintable(info));
                QVERIFY2(all.contains(QStringLiteral("Serial port failed to open!\n") + why), qPrintable(all));
            }
        }
        setLinkDriver(nullptr);
        QCOMPARE(fingerprint(path), before);
    }

    // Ctrl+W with wavesettings.ini or channel.set not a file: the scope opens
    // with its defaults and says why; closing it writes nothing over the file.
    void scopeWindow_data()
    {
        kinds();
        addRows("wavesettings.ini");
        addRows("channel.set");
    }
    void scopeWindow()
    {
        QFETCH(QString, file);
        QFETCH(QString, kind);
        test::ScratchProgramDir dir;
        test::RecordingDialogs dialogs;
        // Copies only the files that exist beside the test executable, so missing build files do
        // not fail the setup.
        for (const char *name : {"DR420.mdb", "channel.set", "wavesettings.ini"})
            if (QFile::exists(QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name)))
                QVERIFY(dir.copyFromBuild(QLatin1String(name)));
        const QString path = dir.file(file);
        plant(path, kind);
        const QString before = fingerprint(path);
        CMainFrame frame;
        frame.resize(1000, 700);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QTest::keyClick(&frame, Qt::Key_W, Qt::ControlModifier);
        QTRY_COMPARE(countTitled(frame, QStringLiteral("Oscilloscope")), 1);
        const QString why = QStringLiteral("\"%1\" cannot be read").arg(path);
        QVERIFY2(dialogs.texts().join(QLatin1Char('|')).contains(why), qPrintable(dialogs.texts().join(QLatin1Char('|'))));
        // Assumes the oscilloscope is the only subwindow. QPointer turns null once the window is
        // deleted.
        QPointer<QMdiSubWindow> scope = frame.mdiClient()->subWindowList().constFirst();
        scope->close();
        // Waits for the deletion, so whatever the scope saves on close has happened before the
        // file is compared.
        QTRY_VERIFY(scope.isNull());
        QCOMPARE(fingerprint(path), before);
    }

    // A list of 200 000 ports is cut, and said to be.
    void longListsAreCut()
    {
        test::ScratchProgramDir dir;
        test::RecordingDialogs dialogs;
        // Builds "port=COM1,...,COM200000," with a trailing comma. The current port, COM3, lies
        // inside the part that is kept.
        QByteArray ports = "port=";
        for (int i = 1; i <= 200000; ++i)
            ports += "COM" + QByteArray::number(i) + ',';
        writeFile(dir.file(QStringLiteral("settings.ini")), "[PortList]\n" + ports + "\n[Current]\nport=COM3\n");
        COpenCommDlg dialog;
        // The list is capped at kMaxItems, the selection survives the cut, and exactly one message
        // names the first 256 items.
        QCOMPARE(dialog.list(PortSettings::Port)->count(), PortSettings::kMaxItems);
        QCOMPARE(dialog.list(PortSettings::Port)->currentText(), QStringLiteral("COM3"));
        QCOMPARE(dialogs.texts().size(), 1);
        QVERIFY2(dialogs.texts().constFirst().contains(QLatin1String("only the first 256 items of port")),
                 qPrintable(dialogs.texts().constFirst()));
    }
};

QTEST_MAIN(TestHostileSettings)
#include "tst_hostilesettings.moc"
