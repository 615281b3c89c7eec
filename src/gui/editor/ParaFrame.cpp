/*
 * Main window of the parameter editor: it holds a CParaView as central widget and a movable
 * toolbar. Each of the toolbar's six actions triggers one slot of that view. Closing the window
 * first asks the view whether unsaved edits may go.
 */
#include "ParaFrame.h"

#include "ParaView.h"
#include "common/Artwork.h"
#include "common/Commands.h"

#include <QAction>
#include <QCloseEvent>
#include <QToolBar>

namespace dr420 {

// If maybeSave says no (save cancelled or failed, or the user cancelled), the close is ignored and
// the window stays.
void CParaFrame::closeEvent(QCloseEvent *event)
{
    if (!m_view->maybeSave()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

CParaFrame::CParaFrame(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("paraFrame"));
    m_view = new CParaView;
    setCentralWidget(m_view);

    auto *bar = new QToolBar(QStringLiteral("Parameter Bar"), this);
    bar->setObjectName(QStringLiteral("parameterBar"));
    bar->setIconSize(QSize(16, 16));
    bar->setMovable(true);
    bar->setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea);
    // Each entry becomes one toolbar action wired to the view slot it names.
    const struct {
        const char *name;
        QIcon icon;
        const char *prompt;
        void (CParaView::*slot)();
    } commands[] = {
        {"actionOpenParameterFile", artwork::openFileIcon(), "Open The Parameter File\nOpen The Parameter File", &CParaView::openParameterFile},
        {"actionSaveParameterFile", artwork::saveFileIcon(), "Save The Parameter File\nSave The ParameterParameter", &CParaView::saveParameterFile},
        {"actionSearchParameters", artwork::searchIcon(), "Search Parameters\nFind Parameters", &CParaView::openSearch},
        // Compare, back up and restore: after the editor's own three, behind a separator.
        {"actionCompareParameters", artwork::compareIcon(),
         "Compare the parameter list with the default database, a parameter file or the drive\nCompare Parameters",
         &CParaView::compareParameters},
        {"actionBackupDrive", artwork::backupIcon(),
         "Read every parameter from the drive and save them as a parameter file\nBackup Drive to File",
         &CParaView::backupDriveToFile},
        {"actionRestoreDrive", artwork::restoreIcon(),
         "Write the values of a parameter file that differ from the drive, and verify them\nRestore File to Drive",
         &CParaView::restoreFileToDrive},
    };
    for (const auto &c : commands) {
        // Entries are compared by address, so the separator comes before the fourth entry,
        // whatever its text.
        if (&c == &commands[3])
            bar->addSeparator();
        QAction *action = addToolCommand(bar, QLatin1String(c.name), c.icon, QString::fromUtf8(c.prompt), QSize(23, 22));
        connect(action, &QAction::triggered, m_view, c.slot);
    }
    addToolBar(Qt::TopToolBarArea, bar);
}

} // namespace dr420
