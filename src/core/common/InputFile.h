#pragma once

#include <QByteArray>
#include <QString>

namespace dr420 {

// Reading a small file that anyone may have put in our place: a link to
// /dev/zero, a FIFO, a folder, a file of gigabytes. Only a regular file of at
// most `limit` bytes is read; nothing blocks (a FIFO is refused before it
// could wait for a writer) and nothing is read past the limit.
struct InputFile {
    enum Status { Ok, Missing, NotAFile, TooLarge, Unreadable };
    Status status = Missing;
    QByteArray bytes;
    QString reason; // why it could not be read; empty for Ok and Missing

    bool ok() const { return status == Ok; }
    // Read, or simply not there: the caller may start from nothing.
    bool usable() const { return status == Ok || status == Missing; }
};

InputFile readInputFile(const QString &path, qint64 limit);

} // namespace dr420
