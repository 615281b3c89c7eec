/*
 * Routes the program's message boxes, confirmations, save-or-discard questions, file dialogs and
 * colour dialogs through one replaceable service. A file-scope QtDialogService is the default.
 * dialogs() returns the current service and, on its first call, also registers it as the message
 * service; setDialogService swaps the service and registers it at once. The file dialog is built
 * and read by separate functions: they turn the pipe-separated filter text into Qt syntax and,
 * when saving, give a name typed without an extension the selected filter's extension.
 */
#include "DialogService.h"

#include <QSaveFile>

#include <memory>

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace dr420 {
namespace {
// The default service, used whenever no other is installed or nullptr is passed to
// setDialogService.
QtDialogService g_qtDialogs;
DialogService *g_dialogs = &g_qtDialogs;
// Makes the message-service registration happen once, lazily, so callers of showMessage see the
// dialog service without needing an explicit setup call.
bool g_installedAsMessages = false;
} // namespace

DialogService &dialogs()
{
    if (!g_installedAsMessages) {
        setMessageService(g_dialogs);
        g_installedAsMessages = true;
    }
    return *g_dialogs;
}

void setDialogService(DialogService *service)
{
    g_dialogs = service ? service : &g_qtDialogs;
    setMessageService(g_dialogs);
    g_installedAsMessages = true;
}

void QtDialogService::message(const QString &text, const QString &caption, MessageIcon icon)
{
    QMessageBox::Icon qtIcon = QMessageBox::NoIcon;
    switch (icon) {
    case MessageIcon::None: qtIcon = QMessageBox::NoIcon; break;
    case MessageIcon::Information: qtIcon = QMessageBox::Information; break;
    case MessageIcon::Warning: qtIcon = QMessageBox::Warning; break;
    case MessageIcon::Error: qtIcon = QMessageBox::Critical; break;
    case MessageIcon::Question: qtIcon = QMessageBox::Question; break;
    }
    // An empty caption falls back to the program title; the box is parented to whatever window is
    // active.
    QMessageBox box(qtIcon, caption.isEmpty() ? kAppTitle : caption, text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

bool QtDialogService::confirm(QWidget *parent, const QString &title, const QString &text, const QStringList &details)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Ok | QMessageBox::Cancel,
                    parent ? parent : QApplication::activeWindow());
    // Cancel is the default button so that pressing Enter never confirms a change to the drive by
    // accident.
    box.setDefaultButton(QMessageBox::Cancel);
    if (!details.isEmpty())
        box.setDetailedText(details.join(QLatin1Char('\n')));
    return box.exec() == QMessageBox::Ok;
}

DialogService::SaveChoice QtDialogService::askToSave(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::Warning, kAppTitle, text, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                    parent ? parent : QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::Save);
    // Escape, closing the box, or any unexpected result all map to Cancel, which keeps everything.
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Save:
        return SaveChoice::Save;
    case QMessageBox::Discard:
        return SaveChoice::Discard;
    default:
        return SaveChoice::Cancel;
    }
}

std::unique_ptr<QFileDialog> makeFileDialog(QWidget *parent, const DialogService::FileRequest &request)
{
    auto dialog = std::make_unique<QFileDialog>(parent, request.title, request.initialPath, toQtFileFilter(request.filter));
    dialog->setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog->setOption(QFileDialog::ReadOnly, false);
    if (!request.defaultExtension.isEmpty())
        dialog->setDefaultSuffix(request.defaultExtension);
    if (request.save) {
        // The dialog's own overwrite question asks about the name the file will get.
        const QStringList filters = toQtFileFilter(request.filter).split(QLatin1String(";;"));
        QFileDialog *d = dialog.get();
        // The lambda captures request and filters by value because the dialog outlives this call.
        // indexOf returns -1 for an unknown filter, which makes filterExtension fall back to the
        // default.
        QObject::connect(d, &QFileDialog::filterSelected, d, [d, request, filters](const QString &filter) {
            d->setDefaultSuffix(filterExtension(request.filter, int(filters.indexOf(filter)), request.defaultExtension));
        });
    }
    return dialog;
}

QString chosenFile(const QFileDialog &dialog, const DialogService::FileRequest &request)
{
    if (dialog.selectedFiles().isEmpty())
        return QString();
    const QString path = dialog.selectedFiles().constFirst();
    if (!request.save)
        return path;
    // The selected filter's position among the Qt filters matches its pair index in the pipe
    // filter, since both come from toQtFileFilter.
    const int filter = int(toQtFileFilter(request.filter).split(QLatin1String(";;")).indexOf(dialog.selectedNameFilter()));
    return withDefaultExtension(path, filterExtension(request.filter, filter, request.defaultExtension));
}

QString QtDialogService::chooseFile(QWidget *parent, const FileRequest &request)
{
    const std::unique_ptr<QFileDialog> dialog = makeFileDialog(parent, request);
    if (dialog->exec() != QDialog::Accepted)
        return QString();
    return chosenFile(*dialog, request);
}

bool QtDialogService::chooseColour(QWidget *parent, QColor &colour)
{
    const QColor chosen = QColorDialog::getColor(colour, parent);
    if (!chosen.isValid())
        return false;
    colour = chosen;
    return true;
}

bool saveToChosenFile(QWidget *parent, const DialogService::FileRequest &request, const QByteArray &content)
{
    const QString path = dialogs().chooseFile(parent, request);
    if (path.isEmpty())
        return false;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a short
    // write or failure leaves any existing file untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
        showMessage(QStringLiteral("Cannot save %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

QString toQtFileFilter(const QString &pipeFilter)
{
    const QStringList parts = pipeFilter.split(QLatin1Char('|'));
    QStringList filters;
    // Takes name/pattern pairs and stops at the first empty name. For "A(*.a)|*.a|All
    // Files(*.*)|*.*||", the pair at 4 is empty, giving "A(*.a) (*.a);;All Files(*.*) (*)".
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break;
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        patterns.replace(QLatin1String("*.*"), QLatin1String("*"));
        filters << parts[i] + QLatin1String(" (") + patterns + QLatin1Char(')');
    }
    return filters.join(QLatin1String(";;"));
}

QString filterExtension(const QString &pipeFilter, int index, const QString &defaultExtension)
{
    const QStringList parts = pipeFilter.split(QLatin1Char('|'));
    // Pair index 1 reads parts[3]; a negative index or one past the pairs returns the default.
    if (index < 0 || 2 * index + 1 >= parts.size())
        return defaultExtension;
    // One pattern of one extension ("*.bmp"); "*.*" and lists keep the default.
    const QString pattern = parts[2 * index + 1].trimmed();
    if (!pattern.startsWith(QLatin1String("*.")) || pattern.contains(QLatin1Char(';')) || pattern.contains(QLatin1Char(' ')))
        return defaultExtension;
    // "*.bmp" yields "bmp", but "*.*" yields "*", which is rejected just below.
    const QString extension = pattern.mid(2);
    // The default extension as written where it is the filter's own ("MDB" for "*.mdb").
    if (extension.isEmpty() || extension.contains(QLatin1Char('*')) || extension.contains(QLatin1Char('?')) ||
        extension.compare(defaultExtension, Qt::CaseInsensitive) == 0)
        return defaultExtension;
    return extension;
}

QString withDefaultExtension(const QString &path, const QString &extension)
{
    // Any dot in the file name counts as an extension, so "a.b/out" becomes "a.b/out.bmp" while
    // "x.txt" and ".cfg" stay unchanged.
    if (path.isEmpty() || extension.isEmpty() || QFileInfo(path).fileName().contains(QLatin1Char('.')))
        return path;
    return path + QLatin1Char('.') + extension;
}

} // namespace dr420
