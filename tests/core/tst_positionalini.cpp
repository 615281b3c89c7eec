/*
 * Checks PositionalIni, which reads and rewrites INI files and addresses each section by its
 * position rather than its name, and how ComPortMap behaves when a map file cannot be read. Each
 * test builds a file in the temporary directory, loads it into a PositionalIni and compares
 * values, section names or the exact bytes a save leaves on disk. Writing needs the sections to
 * exist first: setValue fails for a position past the end until ensureSections has added names,
 * and only save touches the file. Unreadable files must report a problem, read as empty and
 * survive a save attempt unchanged.
 */
#include "common/PositionalIni.h"
#include "link/ComPortMap.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using dr420::PositionalIni;

class TestPositionalIni : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Names come from a static counter (f1.ini, f2.ini and so on), so every call in every test and
    // data row gets a new file and none overwrites another.
    QString write(const QByteArray &content)
    {
        static int n = 0;
        const QString path = m_dir.filePath(QStringLiteral("f%1.ini").arg(++n));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return path;
    }
    // Returns the raw bytes, so comparisons see line ends and encoding exactly as saved.
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

private slots:
    void readsBySectionPosition_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        // Two sections with CRLF ends: positions 0 and 1 exist, and position 2 is past the end and
        // yields the default.
        const QByteArray two = "[Lists]\r\nport=COM1,COM2\r\n\r\n[Now]\r\nport=COM2\r\n";
        QTest::newRow("first section") << two << 0 << "port" << "COM1,COM2";
        QTest::newRow("second section whatever its name") << two << 1 << "port" << "COM2";
        QTest::newRow("section beyond the file") << two << 2 << "port" << "<missing>";
        QTest::newRow("missing key") << two << 1 << "baudrate" << "<missing>";
        QTest::newRow("keys ignore case") << two << 1 << "PORT" << "COM2";
        QTest::newRow("LF line ends") << QByteArray("[a]\nx=1\n[b]\nx=2\n") << 1 << "x" << "2";
        QTest::newRow("same name twice, told apart by position")
            << QByteArray("[s]\nk=one\n[s]\nk=two\n") << 1 << "k" << "two";
        QTest::newRow("blanks around key and value") << QByteArray("[a]\n  k =  v w  \n") << 0 << "k" << "v w";
        QTest::newRow("comment is no key") << QByteArray("[a]\n;k=1\nk=2\n") << 0 << "k" << "2";
        QTest::newRow("empty value") << QByteArray("[a]\nk=\n") << 0 << "k" << "";
        // The k=0 line sits before any header, so position 0 is [a] and the lookup finds 1.
        QTest::newRow("keys before any section belong to none")
            << QByteArray("k=0\n[a]\nk=1\n") << 0 << "k" << "1";
        // A null QByteArray marks the one row whose file is never written; the empty-value row
        // above uses a non-null array.
        QTest::newRow("missing file") << QByteArray() << 0 << "k" << "<missing>";
    }
    void readsBySectionPosition()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        // For the null row the path is a name that is never created, so the constructor meets a
        // missing file rather than an empty one.
        const QString path = content.isNull() ? m_dir.filePath(QStringLiteral("absent.ini")) : write(content);
        PositionalIni ini(path);
        // "<missing>" is passed as the default, so every row that names an absent section or key
        // expects it.
        QCOMPARE(ini.value(section, key, QStringLiteral("<missing>")), expected);
    }

    void sectionNamesInFileOrder()
    {
        // [Zeta] and [Mid] hold no keys yet still count, and the order follows the file, not the
        // alphabet.
        PositionalIni ini(write("[Zeta]\n[alpha]\na=1\n[Mid]\n"));
        QCOMPARE(ini.sectionNames(), (QStringList{"Zeta", "alpha", "Mid"}));
    }

    void integersReadTheLeadingNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        QTest::newRow("plain") << "200" << 200;
        QTest::newRow("trailing text") << "12abc" << 12;
        QTest::newRow("negative") << "-7" << -7;
        QTest::newRow("no number") << "abc" << 0;
    }
    void integersReadTheLeadingNumber()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        PositionalIni ini(write("[a]\nk=" + text.toUtf8() + "\n"));
        // A value without a leading number gives 0, not the default of 99; only a missing key
        // returns the default, as the next line checks.
        QCOMPARE(ini.intValue(0, QStringLiteral("k"), 99), expected);
        QCOMPARE(ini.intValue(0, QStringLiteral("missing"), 99), 99);
    }

    void writingCreatesMissingFileAndSections()
    {
        const QString path = m_dir.filePath(QStringLiteral("created.ini"));
        PositionalIni ini(path);
        // The file does not exist, so there is no section 1 and setValue refuses without adding
        // one.
        QVERIFY(!ini.setValue(1, QStringLiteral("port"), QStringLiteral("COM3")));
        // Adds names only for missing positions; here both are missing, giving List at 0 and
        // Current at 1.
        ini.ensureSections({QStringLiteral("List"), QStringLiteral("Current")});
        QVERIFY(ini.setValue(1, QStringLiteral("port"), QStringLiteral("COM3")));
        QVERIFY(ini.save());
        PositionalIni again(path);
        QCOMPARE(again.sectionNames(), (QStringList{"List", "Current"}));
        QCOMPARE(again.value(1, QStringLiteral("port")), QStringLiteral("COM3"));
    }

    void writingOneSectionFileKeepsItsName()
    {
        const QString path = write("[Mine]\nport=COM1\n");
        PositionalIni ini(path);
        // The file already has section 0, so "Mine" keeps that place and only Current is appended
        // for position 1.
        ini.ensureSections({QStringLiteral("List"), QStringLiteral("Current")});
        ini.setValue(1, QStringLiteral("port"), QStringLiteral("COM2"));
        QVERIFY(ini.save());
        PositionalIni again(path);
        QCOMPARE(again.sectionNames(), (QStringList{"Mine", "Current"}));
        QCOMPARE(again.value(0, QStringLiteral("port")), QStringLiteral("COM1"));
        QCOMPARE(again.value(1, QStringLiteral("port")), QStringLiteral("COM2"));
    }

    void encodingOfTheFileIsKept_data()
    {
        QTest::addColumn<QByteArray>("listLine"); // bytes of a list the program never writes
        QTest::addColumn<QString>("listText");
        QTest::addColumn<QByteArray>("choiceBytes"); // what "接口" becomes in the file
        // "RS485接口" in GBK, and in UTF-8.
        QTest::newRow("GBK file of an old installation")
            << QByteArray("interface=RS232,RS485\xBD\xD3\xBF\xDA") << QString::fromUtf8("RS232,RS485接口")
            << QByteArray("\xBD\xD3\xBF\xDA");
        QTest::newRow("UTF-8 file") << QByteArray("interface=RS232,RS485\xE6\x8E\xA5\xE5\x8F\xA3")
                                    << QString::fromUtf8("RS232,RS485接口") << QByteArray("\xE6\x8E\xA5\xE5\x8F\xA3");
    }
    void encodingOfTheFileIsKept()
    {
        QFETCH(QByteArray, listLine);
        QFETCH(QString, listText);
        QFETCH(QByteArray, choiceBytes);
        // Both rows write enc.ini afresh, truncating it each time.
        const QString path = m_dir.filePath(QStringLiteral("enc.ini"));
        // Mixed line endings and no final newline: all of it survives.
        const QByteArray head = "[Lists]\r\nport=COM1,COM2\r\n" + listLine + "\n; note\r\n";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(head + "[Current]\r\nport=COM1\r\ninterface=RS232");
        f.close();
        PositionalIni ini(path);
        // The same text comes back from the GBK bytes and the UTF-8 bytes, so the reader tells the
        // two encodings apart.
        QCOMPARE(ini.value(0, QStringLiteral("interface")), listText);
        QVERIFY(ini.setValue(1, QStringLiteral("port"), QStringLiteral("COM2")));
        // The new value must be written back in the encoding the file already uses, which gives
        // choiceBytes.
        QVERIFY(ini.setValue(1, QStringLiteral("interface"), QString::fromUtf8("RS485接口")));
        QVERIFY(ini.save());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray written = f.readAll();
        f.close();
        // Untouched lines, including the bare LF after listLine, keep their bytes; rewritten lines
        // end in CRLF, and the last line, which had no newline, gains one.
        QCOMPARE(written, head + "[Current]\r\nport=COM2\r\ninterface=RS485" + choiceBytes + "\r\n");
        QCOMPARE(PositionalIni(path).value(1, QStringLiteral("interface")), QString::fromUtf8("RS485接口"));
    }

    void rewriteKeepsEverythingElse()
    {
        // A comment before the first section and the blank lines between sections must survive the
        // rewrite.
        const QString path = write("; settings\r\n[L]\r\nport=A,B\r\n\r\n[C]\r\nport=A\r\nbaud=9600\r\n\r\n[Extra]\r\nx=1\r\n");
        PositionalIni ini(path);
        // "Port" matches the existing "port" without regard to case, and the line is rewritten
        // with the key as passed.
        ini.setValue(1, QStringLiteral("Port"), QStringLiteral("B"));
        // A new key goes after the last key of its section, before the blank line that precedes
        // [Extra].
        ini.setValue(1, QStringLiteral("station"), QStringLiteral("3"));
        QVERIFY(ini.save());
        QCOMPARE(read(path), QByteArray("; settings\r\n[L]\r\nport=A,B\r\n\r\n[C]\r\nPort=B\r\nbaud=9600\r\nstation=3\r\n\r\n[Extra]\r\nx=1\r\n"));
    }

    // Saved through a symbolic link: the target takes the values, the link stays.
    void savingThroughALinkWritesItsTarget()
    {
        const QString target = write("[L]\nport=A\n[C]\nport=A\n");
        const QString link = m_dir.filePath(QStringLiteral("linked.ini"));
        QVERIFY(QFile::link(target, link));
        PositionalIni ini(link);
        ini.setValue(1, QStringLiteral("port"), QStringLiteral("B"));
        QVERIFY(ini.save());
        // The link still points at the same target instead of being replaced by a regular file.
        QCOMPARE(QFile::symLinkTarget(link), target);
        // Only the changed line takes CRLF; the target's LF lines stay as they were.
        QCOMPARE(read(target), QByteArray("[L]\nport=A\n[C]\nport=B\r\n"));
    }

    // What cannot be read is said so, reads as empty, and is never written
    // over; a map that cannot be read maps no port, not even to a device present.
    void unreadableFilesAreSaidSoAndKept_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link to /dev/zero") << "zero";
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("folder") << "folder";
        QTest::newRow("larger than the limit") << "large";
    }
    void unreadableFilesAreSaidSoAndKept()
    {
        QFETCH(QString, kind);
        const QString path = m_dir.filePath(QStringLiteral("comports-%1.ini").arg(kind));
        // Each kind makes a path that exists but cannot be read as a small regular file.
        if (kind == QLatin1String("zero"))
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        else if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(path));
        else
            QVERIFY(QFile::rename(write("[ComPorts]\n" + QByteArray(PositionalIni::kMaxBytes, ';')), path));
        PositionalIni ini(path);
        QVERIFY(!ini.readable());
        // The message starts with the quoted path and "cannot be read: ", and the reason follows.
        QVERIFY2(ini.problem().startsWith(QStringLiteral("\"%1\" cannot be read: ").arg(path)), qPrintable(ini.problem()));
        // An unreadable file reads as having no sections at all.
        QCOMPARE(ini.sectionCount(), 0);
        ini.ensureSections({QStringLiteral("ComPorts")});
        ini.setValue(0, QStringLiteral("COM1"), QStringLiteral("/dev/ttyS9"));
        // save refuses even after sections and values were added in memory, so nothing is written
        // over the file.
        QVERIFY(!ini.save());
        // ComPortMap fails the same way when it sets an entry for port 1.
        QVERIFY(!dr420::ComPortMap::setEntry(path, 1, QStringLiteral("/dev/ttyS9")));
        // Although /dev/ttyS0 is offered, an unreadable map resolves port 1 to an empty string.
        QCOMPARE(dr420::ComPortMap::resolve(1, path, {QStringLiteral("/dev/ttyS0")}), QString());
        QCOMPARE(dr420::ComPortMap::problem(path), ini.problem());
        // The path keeps its kind: the link is still a link and the folder is still a folder.
        const QFileInfo after(path);
        QCOMPARE(after.isSymLink(), kind == QLatin1String("zero"));
        QCOMPARE(after.isDir(), kind == QLatin1String("folder"));
        // "[ComPorts]\n" is 11 bytes, so the file left in place has exactly the size it was
        // written with.
        if (kind == QLatin1String("large"))
            QCOMPARE(after.size(), PositionalIni::kMaxBytes + 11);
        // A missing map is no problem: the n-th device present is taken.
        QCOMPARE(dr420::ComPortMap::resolve(1, m_dir.filePath(QStringLiteral("none.ini")), {QStringLiteral("/dev/ttyS0")}),
                 QStringLiteral("/dev/ttyS0"));
    }
};

QTEST_GUILESS_MAIN(TestPositionalIni)
#include "tst_positionalini.moc"
