#pragma once

#include "common/Messages.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <memory>

class QFileDialog;
class QWidget;

namespace dr420 {

// Every message box, file dialog and colour dialog of the program goes through
// this service. The program installs QtDialogService; tests install one that
// records the request and answers it, so no modal window ever blocks a test.
class DialogService : public MessageService
{
public:
    struct FileRequest {
        bool save = false;
        QString title;
        QString defaultExtension; // appended when the typed name has none (save)
        QString filter;           // "Name(*.x)|*.x|All Files(*.*)|*.*||"
        QString initialPath;
    };

    // The chosen path, or an empty text when the user cancelled.
    virtual QString chooseFile(QWidget *parent, const FileRequest &request) = 0;
    // True with `colour` changed when the user confirmed.
    virtual bool chooseColour(QWidget *parent, QColor &colour) = 0;
    // A question before something that changes the drive: true when the user
    // confirmed. `details` are shown on request (one line each).
    virtual bool confirm(QWidget *parent, const QString &title, const QString &text, const QStringList &details) = 0;
    // Before edits would be lost: Save, Discard or Cancel (Cancel keeps everything).
    enum class SaveChoice { Save, Discard, Cancel };
    virtual SaveChoice askToSave(QWidget *parent, const QString &text) = 0;
};

DialogService &dialogs();
// Asks (through the service) where to save and writes `content` there
// atomically; a failure is told with its reason. False when cancelled or failed.
bool saveToChosenFile(QWidget *parent, const DialogService::FileRequest &request, const QByteArray &content);
// Installs a service (not owned) for messages too; nullptr restores the Qt one.
void setDialogService(DialogService *service);

// The Qt dialogs themselves.
class QtDialogService final : public DialogService
{
public:
    void message(const QString &text, const QString &caption, MessageIcon icon) override;
    QString chooseFile(QWidget *parent, const FileRequest &request) override;
    bool chooseColour(QWidget *parent, QColor &colour) override;
    bool confirm(QWidget *parent, const QString &title, const QString &text, const QStringList &details) override;
    SaveChoice askToSave(QWidget *parent, const QString &text) override;
};

// "A(*.a)|*.a|B|*.b||" -> "A(*.a) (*.a);;B (*.b)": the pipe-separated pairs
// that file filters are written in, turned into Qt's filter syntax.
QString toQtFileFilter(const QString &pipeFilter);
// Appends "." + extension when the file name has no extension of its own.
QString withDefaultExtension(const QString &path, const QString &extension);
// The extension a name typed without one takes under the filter at `index`
// of a pipe filter: its own when it names one ("*.bmp" gives "bmp"),
// otherwise (all files, several patterns, none chosen) `defaultExtension`.
QString filterExtension(const QString &pipeFilter, int index, const QString &defaultExtension);

// The file dialog QtDialogService shows for `request`, and the path the
// engineer chose in it once it was accepted: a name without an extension
// takes the chosen filter's. Apart so that tests can show the dialog
// without waiting in it.
std::unique_ptr<QFileDialog> makeFileDialog(QWidget *parent, const DialogService::FileRequest &request);
QString chosenFile(const QFileDialog &dialog, const DialogService::FileRequest &request);

} // namespace dr420
