/*
 * Runs drive-wide jobs from the editor: reading every parameter under a progress dialog, backing
 * the drive up to an .mdb file and restoring such a file to it. readDriveWithProgress drives a
 * DriveSnapshot through CStepProgressDlg's finished, step and progress callbacks and sorts the
 * outcome into Done, Stopped or EndedEarly. Backup saves only a full, faultless read. Restore
 * reads the parameters the file lists, lets RestoreRun plan the writes, shows them for
 * confirmation, runs them under a second progress dialog and reports each kind of problem in its
 * own section.
 */
#include "DriveJobs.h"

#include "StepProgressDlg.h"
#include "paramdb/ParameterStore.h"
#include "common/DialogService.h"

#include <QFileInfo>

namespace dr420 {

namespace {
const QString kMdbFilter = QStringLiteral("DR420 Parameter File(*.mdb)|*.mdb||");
// Lists show at most 40 lines: 45 items give 40 lines and then "... and 5 more".
constexpr int kListedAtMost = 40;

QString listed(const QStringList &items)
{
    QStringList shown = items.mid(0, kListedAtMost);
    if (items.size() > kListedAtMost)
        shown << QStringLiteral("... and %1 more").arg(items.size() - kListedAtMost);
    return shown.join(QLatin1Char('\n'));
}
} // namespace

DriveRead readDriveWithProgress(QWidget *parent, const ParameterList &definitions, ParameterList *values,
                                QStringList *failures, const QString &nothingDone)
{
    // The dialog's callbacks hold the snapshot by reference; this is sound because exec() returns
    // before the snapshot goes out of scope.
    DriveSnapshot snapshot(definitions);
    CStepProgressDlg dialog(QStringLiteral("Read Function Code From DR420"),
                            {[&] { return snapshot.finished(); }, [&] { return snapshot.step(); },
                             [&] { return snapshot.progress(); }},
                            true, parent);
    dialog.exec();
    *values = snapshot.values();
    *failures = snapshot.failures();
    // A non-empty end line means the read ended before it finished. It outranks a stop, and the
    // count adds parameters never reached to those that failed.
    if (!snapshot.endLine().isEmpty()) {
        showMessage(QStringLiteral("%1: %2 parameter(s) not read. %3")
                        .arg(snapshot.endLine())
                        .arg(snapshot.notDone() + int(snapshot.failures().size()))
                        .arg(nothingDone));
        return DriveRead::EndedEarly;
    }
    return dialog.wasStopped() ? DriveRead::Stopped : DriveRead::Done;
}

QString backupFileName(const QDateTime &when)
{
    // Local time to the minute, with no colon in the hours and minutes, so the name is a usable
    // file name.
    return QStringLiteral("DR420 backup %1.mdb").arg(when.toString(QStringLiteral("yyyy-MM-dd HHmm")));
}

bool backupDriveToFile(QWidget *parent, const ParameterList &definitions)
{
    DialogService::FileRequest request;
    request.save = true;
    request.title = QStringLiteral("Backup Drive to File");
    request.defaultExtension = QStringLiteral("mdb");
    request.filter = kMdbFilter;
    request.initialPath = backupFileName(QDateTime::currentDateTime());
    const QString path = dialogs().chooseFile(parent, request);
    if (path.isEmpty())
        return false;
    // The target is checked before anything is read from the drive, so a refused path costs no
    // read.
    const QString refusal = saveTargetRefusal(path);
    if (!refusal.isEmpty()) {
        showMessage(refusal);
        return false;
    }
    ParameterList values;
    QStringList failures;
    switch (readDriveWithProgress(parent, definitions, &values, &failures, QStringLiteral("Nothing was saved."))) {
    case DriveRead::Done:
        break;
    case DriveRead::Stopped:
        showMessage(QStringLiteral("Backup stopped: nothing was saved."), QString(), MessageIcon::Information);
        return false;
    case DriveRead::EndedEarly:
        // The reason has already been shown by readDriveWithProgress.
        return false;
    }
    // A backup with any parameter missing is never written: nothing goes to the file.
    if (!failures.isEmpty()) {
        showMessage(QStringLiteral("Backup not saved: %1 of %2 parameters could not be read from the drive:\n%3")
                        .arg(failures.size())
                        .arg(definitions.size())
                        .arg(listed(failures)));
        return false;
    }
    if (!SaveParameterList(path, values))
        return false; // the reason has been shown
    showMessage(QStringLiteral("Backup saved: %1 parameters read from the drive into\n%2")
                    .arg(values.size())
                    .arg(QFileInfo(path).fileName()),
                QString(), MessageIcon::Information);
    return true;
}

bool restoreFileToDrive(QWidget *parent)
{
    DialogService::FileRequest request;
    request.title = QStringLiteral("Restore File to Drive");
    request.filter = kMdbFilter;
    const QString path = dialogs().chooseFile(parent, request);
    if (path.isEmpty())
        return false;
    ParameterList file;
    const LoadResult loaded = LoadParameterList(path, &file);
    // Only a file that opened but holds no parameters gets a message here.
    if (!loaded.opened || file.empty()) {
        if (loaded.opened)
            showMessage(QStringLiteral("No parameters in %1.").arg(QFileInfo(path).fileName()));
        return false;
    }
    ParameterList drive;
    QStringList failures;
    // Reads only the parameters the file lists; any outcome but Done writes nothing.
    if (readDriveWithProgress(parent, file, &drive, &failures, QStringLiteral("Nothing was written.")) != DriveRead::Done)
        return false;
    RestoreRun run(file, drive);
    if (run.planned().empty()) {
        QString text = QStringLiteral("The drive already holds the values of %1.").arg(QFileInfo(path).fileName());
        if (!run.skipped().isEmpty())
            text += QStringLiteral("\n%1 parameter(s) left out:\n%2").arg(run.skipped().size()).arg(listed(run.skipped()));
        showMessage(text, QString(), MessageIcon::Information);
        // Nothing to write still counts as a failure when parameters were left out or could not be
        // read.
        return run.skipped().isEmpty() && failures.isEmpty();
    }
    // What would change, for the engineer to see before anything is sent.
    QHash<QString, QString> now;
    // Keyed by trimmed parameter number, so padding does not keep a file record from finding its
    // drive value.
    for (const ParameterRecord &r : drive)
        now.insert(r.PNO.trimmed(), r.Value);
    QStringList details;
    // Each line reads "number name: drive value -> file value unit"; trimmed() drops the trailing
    // space when the unit is empty.
    for (const ParameterRecord &r : run.planned())
        details << QStringLiteral("%1 %2: %3 -> %4 %5")
                       .arg(r.PNO, r.Name, now.value(r.PNO.trimmed()), r.Value, r.Unit)
                       .trimmed();
    for (const QString &s : run.skipped())
        details << QStringLiteral("left out: %1").arg(s);
    // Declining returns before any write.
    if (!dialogs().confirm(parent, QStringLiteral("Restore File to Drive"),
                           QStringLiteral("%1 parameter(s) of the drive differ from %2 and will be written; "
                                          "%3 left out. Write them now?")
                               .arg(QString::number(run.planned().size()), QFileInfo(path).fileName(),
                                    QString::number(run.skipped().size())),
                           details))
        return false;
    CStepProgressDlg dialog(QStringLiteral("Write Function Code In DR420"),
                            {[&] { return run.finished(); }, [&] { return run.step(); }, [&] { return run.progress(); }},
                            true, parent);
    dialog.exec();
    QString text = run.summary(); // says why, when it ended early
    if (dialog.wasStopped())
        text.prepend(QStringLiteral("Stopped. "));
    // Each section is appended only when it has items.
    const auto section = [&text](const QString &title, const QStringList &items) {
        if (!items.isEmpty())
            text += QStringLiteral("\n\n%1:\n%2").arg(title, listed(items));
    };
    section(QStringLiteral("Refused while the drive runs"), run.refused());
    section(QStringLiteral("Failed"), run.failed());
    section(QStringLiteral("Did not take the value"), run.notTaken());
    section(QStringLiteral("Not read from the drive"), failures);
    // Success needs every planned write done, no stop and no failed read.
    const bool ok = run.allDone() && !dialog.wasStopped() && failures.isEmpty();
    showMessage(text, QString(), ok ? MessageIcon::Information : MessageIcon::Warning);
    return ok;
}

} // namespace dr420
