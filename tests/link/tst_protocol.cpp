/*
 * Table-driven tests for the link layer's pure helpers: the CRC-16, encoding and decoding of
 * fixed-size command frames, taking whole frames out of a receive buffer, numbered sample frames
 * and resynchronising on their sync bytes, counting lost sample numbers across the 16-bit wrap,
 * baud codes, comma-separated settings lists, mapping COM port numbers to devices through an ini
 * file, and the hints given when a port fails to open. Each slot with a _data companion runs once
 * per row. No device or thread is involved, only temporary files for the port map.
 */
#include "link/ComPortMap.h"
#include "link/Connection.h"
#include "link/Protocol.h"
#include "link/SerialPort.h"

#include <cerrno>

#include <QTemporaryDir>
#include <QTest>

using namespace dr420;
using namespace dr420::protocol;

class TestProtocol : public QObject
{
    Q_OBJECT
private slots:
    void crc16KnownVectors_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("crc");
        QTest::newRow("check string") << QByteArray("123456789") << 0x4B37;
        QTest::newRow("modbus read 0x3000 of slave 3") << QByteArray::fromHex("030330000001") << 0xE88A;
        // An empty input gives back the CRC's starting value untouched.
        QTest::newRow("empty") << QByteArray() << 0xFFFF;
    }
    void crc16KnownVectors()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, crc);
        QCOMPARE(int(crc16(bytes)), crc);
    }

    void commandFramesRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("sync");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("refused");
        // Each encoder must fill exactly one command frame, and a refusal must keep the code of
        // the command it refuses.
        QTest::newRow("request 65") << encodeRequest(65, {0x00, 0x30, 0, 0}) << int(kRequestSync) << true << 65 << false;
        QTest::newRow("response 66") << encodeResponse(66, {1, 2, 3, 4}) << int(kResponseSync) << true << 66 << false;
        QTest::newRow("refusal keeps the code") << encodeRefusal(66, kRefusedUnknownRegister) << int(kResponseSync) << true << 66 << true;
        QByteArray flipped = encodeResponse(65, {9, 0, 0, 0});
        // Flipping one bit of byte 3 must make decoding fail rather than return changed data.
        flipped[3] = char(flipped[3] ^ 0x01);
        QTest::newRow("one bit flipped") << flipped << int(kResponseSync) << false << 0 << false;
        // A request does not decode where a response's sync is expected, so the sync argument
        // selects the kind of frame accepted.
        QTest::newRow("request is no response") << encodeRequest(65, {0, 0, 0, 0}) << int(kResponseSync) << false << 0 << false;
    }
    void commandFramesRoundTrip()
    {
        QFETCH(QByteArray, frame);
        QFETCH(int, sync);
        QFETCH(bool, valid);
        QFETCH(int, code);
        QFETCH(bool, refused);
        QCOMPARE(frame.size(), kCommandFrameBytes);
        CommandFrame decoded;
        // When decoding fails, the frame's fields are not checked.
        QCOMPARE(decodeCommandFrame(frame.constData(), uint8_t(sync), &decoded), valid);
        if (valid) {
            QCOMPARE(int(decoded.code), code);
            QCOMPARE(decoded.refused, refused);
        }
    }

    void takeCommandFrameSkipsNoiseAndWaitsForWholeFrames()
    {
        const QByteArray answer = encodeResponse(65, {3, 0, 0, 0});
        // Three noise bytes ahead of the first 5 bytes of an answer, which is not yet enough for a
        // frame.
        QByteArray buffer = QByteArray("\xC3\x00\xFF", 3) + answer.left(5);
        CommandFrame f;
        QVERIFY(!takeCommandFrame(buffer, kResponseSync, &f));
        QCOMPARE(buffer.size(), 8); // untouched while incomplete
        buffer += answer.mid(5) + QByteArray("\xA5\x5A", 2);
        // Once the rest arrives, the noise goes out with the frame, while the two bytes after it
        // are left for the next call.
        QVERIFY(takeCommandFrame(buffer, kResponseSync, &f));
        QCOMPARE(int(f.code), 65);
        QCOMPARE(int(f.data[0]), 3);
        QCOMPARE(buffer, QByteArray("\xA5\x5A", 2)); // what follows stays
    }

    void sampleFramesAndResynchronisation()
    {
        uint8_t data[64];
        for (int i = 0; i < 64; ++i)
            data[i] = uint8_t(i * 7);
        const QByteArray frame = encodeSampleFrame(data, 0x1234);
        // 70 bytes: 2 of sync, 2 for the number, 64 of data and 2 more that the checks below show
        // to cover number and data.
        QCOMPARE(frame.size(), 70);
        QCOMPARE(frame.left(4), QByteArray("\xA5\x5A\x34\x12", 4)); // sync, then the number low byte first
        QCOMPARE(frame.mid(kSampleDataOffset, 64), QByteArray(reinterpret_cast<const char *>(data), 64));
        QVERIFY(isValidSampleFrame(frame.constData()));
        QCOMPARE(int(sampleFrameSequence(frame.constData())), 0x1234);
        QByteArray renumbered = frame;
        renumbered[2] = char(0x35); // the CRC covers the number
        QVERIFY(!isValidSampleFrame(renumbered.constData()));
        QByteArray bad = frame;
        // Flipping a single bit inside the data must also invalidate the frame.
        bad[40] = char(bad[40] ^ 0x10);
        QVERIFY(!isValidSampleFrame(bad.constData()));

        // Noise before a frame: skip exactly up to its sync.
        QByteArray stream = QByteArray("\x01\xA5\x02", 3) + frame;
        // The lone 0xA5 at index 1 is followed by 0x02, not 0x5A, so it is no sync; the skip of 3
        // lands on the frame's own 0xA5.
        QCOMPARE(resyncSkip(stream), 3);
        // No sync at all: keep the last byte, it may start one.
        QCOMPARE(resyncSkip(QByteArray("\x01\x02\x03\xA5", 4)), 3);
        // A single byte that cannot begin a sync is dropped.
        QCOMPARE(resyncSkip(QByteArray("\x01", 1)), 1);
    }

    void framesMissingBetweenNumbers_data()
    {
        QTest::addColumn<int>("previous");
        QTest::addColumn<int>("received");
        QTest::addColumn<int>("missing");
        QTest::newRow("next") << 7 << 8 << 0;
        QTest::newRow("one lost") << 7 << 9 << 1;
        QTest::newRow("a burst, a second at the fastest rate") << 7 << 70 << 62;
        QTest::newRow("wrap, none lost") << 65535 << 0 << 0;
        QTest::newRow("one lost at the wrap") << 65535 << 1 << 1;
        QTest::newRow("a burst across the wrap") << 65530 << 4 << 9;
        QTest::newRow("the drive counting from 0 again") << 500 << 0 << 0;
        QTest::newRow("the same number again") << 500 << 500 << 0;
    }
    void framesMissingBetweenNumbers()
    {
        QFETCH(int, previous);
        QFETCH(int, received);
        QFETCH(int, missing);
        // The expected number is previous + 1 wrapped to 16 bits. From 65530 the next expected is
        // 65531, and receiving 4 means 65531 to 65535 and 0 to 3 were lost: 9. Where the wrapped
        // difference would be huge, as with 500 followed by 0 or by 500 again, the rows want 0, so
        // such numbers count as a restart or a repeat, not as losses.
        QCOMPARE(framesMissing(uint16_t(previous + 1), uint16_t(received)), missing);
    }

    void baudCodes_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("code");
        QTest::newRow("19200") << 19200 << 3;
        QTest::newRow("57600") << 57600 << 2;
        QTest::newRow("115200") << 115200 << 1;
        QTest::newRow("9600 other") << 9600 << 3;
        QTest::newRow("0 other") << 0 << 3;
    }
    void baudCodes()
    {
        QFETCH(int, baud);
        QFETCH(int, code);
        // Only 115200 and 57600 have codes of their own; 19200 and every other rate in the rows, 0
        // included, give 3.
        QCOMPARE(int(baudCode(baud)), code);
    }

    void settingsListSplit_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("plain") << "COM1,COM2,COM3" << QStringList{"COM1", "COM2", "COM3"};
        QTest::newRow("trailing comma adds nothing") << "COM1,COM2," << QStringList{"COM1", "COM2"};
        QTest::newRow("leading comma adds an empty item") << ",COM1" << QStringList{"", "COM1"};
        QTest::newRow("doubled comma") << "a,,b" << QStringList{"a", "", "b"};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void settingsListSplit()
    {
        QFETCH(QString, value);
        QFETCH(QStringList, items);
        // Unlike a plain split, a trailing comma adds no empty item, though leading and doubled
        // commas do, and an empty string gives an empty list.
        QCOMPARE(PortSettings::splitList(value), items);
    }

    void comPortMapping_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("device");
        const QStringList present{"/dev/serial/by-id/usb-FTDI-if00", "/dev/ttyACM0", "/dev/ttyS0"};
        // Without a file, COM n is the n-th present device, and a number past the end of that list
        // resolves to an empty string.
        QTest::newRow("auto: first present") << "" << 1 << present[0];
        QTest::newRow("auto: third present") << "" << 3 << present[2];
        QTest::newRow("auto: none left") << "" << 4 << "";
        QTest::newRow("explicit entry wins") << "[ComPorts]\nCOM3=/dev/ttyUSB7\n" << 3 << "/dev/ttyUSB7";
        QTest::newRow("empty entry means auto") << "[ComPorts]\nCOM2=\n" << 2 << present[1];
        // Section and key match regardless of case, and a COM1 key in another section is ignored.
        QTest::newRow("section found by name") << "[Notes]\nCOM1=x\n[comports]\ncom1=/dev/pts/9\n" << 1 << "/dev/pts/9";
    }
    void comPortMapping()
    {
        QFETCH(QString, file);
        QFETCH(int, port);
        QFETCH(QString, device);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("comports.ini"));
        // Auto rows write no file at all, so resolve must cope with a path that does not exist.
        if (!file.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(file.toUtf8());
        }
        const QStringList present{"/dev/serial/by-id/usb-FTDI-if00", "/dev/ttyACM0", "/dev/ttyS0"};
        QCOMPARE(ComPortMap::resolve(port, path, present), device);
    }

    void openFailuresTellTheUserWhatToDo_data()
    {
        QTest::addColumn<int>("err");
        QTest::addColumn<QString>("hint");
        QTest::newRow("permission") << int(EACCES) << "dialout";
        QTest::newRow("missing") << int(ENOENT) << "plugged in";
        QTest::newRow("busy") << int(EBUSY) << "in use";
    }
    void openFailuresTellTheUserWhatToDo()
    {
        QFETCH(int, err);
        QFETCH(QString, hint);
        const QString text = describeOpenFailure(QStringLiteral("/dev/ttyUSB0"), err);
        // The message must name the device first, then give a hint chosen by errno: the dialout
        // group for EACCES, the cable for ENOENT, another user of the port for EBUSY.
        QVERIFY2(text.startsWith(QLatin1String("/dev/ttyUSB0")) && text.contains(hint), qPrintable(text));
    }

    void comPortEntriesAddAndRemove()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("comports.ini"));
        QVERIFY(ComPortMap::setEntry(path, 1, QStringLiteral("/tmp/sim")));
        // With an empty present-device list only the file entry can resolve; after its removal the
        // result is empty.
        QCOMPARE(ComPortMap::resolve(1, path, {}), QStringLiteral("/tmp/sim"));
        QVERIFY(ComPortMap::removeEntry(path, 1));
        QCOMPARE(ComPortMap::resolve(1, path, {}), QString());
    }
};

QTEST_GUILESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
