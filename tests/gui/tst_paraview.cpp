/*
 * GUI tests for the parameter editor view: the group tree and the list it filters, attribute
 * icons, writing ticked parameters, ticks and Select All, the checks that decide whether an edit
 * dialog opens, the search dialog, cell tooltips, the splitter, and opening and saving parameter
 * files together with the prompt about unsaved edits. init() clears the global parameter table and
 * reloads the sample database before every test, so each view starts from the stored values.
 * DialogRecorder replaces the edit dialogs with a recorder that can also confirm a value into the
 * table. ScriptedLink and RecordingDialogs come from the test support header and stand in for the
 * drive link and for the modal dialogs.
 */
#include "GuiTestSupport.h"
#include "controls/ComboListCtrl.h"
#include "controls/SplitterControl.h"
#include "editor/EditDialogs.h"
#include "editor/ParaSearchDlg.h"
#include "editor/ParaFrame.h"
#include "editor/ParaView.h"
#include "editor/RWProgressDlg.h"
#include "paramdb/ParameterCompare.h"
#include "paramdb/ParameterRules.h"
#include "paramdb/ParameterStore.h"
#include "scope/SamplingState.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QToolTip>
#include <QHelpEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <functional>

using namespace dr420;

// Registers EditDialogKind with Qt's meta-type system so its values can be held in a QVariant.
Q_DECLARE_METATYPE(dr420::EditDialogKind)

namespace {
QString sampleDatabase()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/DR420.mdb");
}

// Counts the table's records in group; each match adds the bool as 1.
int groupSize(const QString &group)
{
    int n = 0;
    for (const ParameterRecord &r : ParameterTable())
        n += r.GroupNO == group;
    return n;
}

// Searches column 0 from the top; returns -1 when pno is not listed, for example when a group
// filter hides it.
int rowOf(CComboListCtrl *list, const QString &pno)
{
    for (int r = 0; r < list->rowCount(); ++r)
        if (list->item(r, 0)->text() == pno)
            return r;
    return -1;
}

// Records which dialog a double-click opened and answers it.
struct DialogRecorder {
    DialogRecorder()
    {
        // Installed globally, so every dialog the view opens goes through here. A null confirmWith
        // acts as Cancel: it returns false and leaves the table alone. Any non-null text, even an
        // empty one, is written into the table and counts as confirmed.
        setEditDialogRunner([this](EditDialogKind kind, const QString &pno, QWidget *) {
            opened << qMakePair(kind, pno);
            if (!confirmWith.isNull())
                ParameterTable()[size_t(FindParameterIndex(pno))].Value = confirmWith;
            return !confirmWith.isNull();
        });
    }
    // Removes the recorder so later tests get no stale runner that still points at this object.
    ~DialogRecorder() { setEditDialogRunner(nullptr); }
    QList<QPair<EditDialogKind, QString>> opened;
    QString confirmWith;
};
} // namespace

class TestParaView : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        ParameterTable().clear();
        // The default path is set before loading, so views built afterwards take the sample as
        // their default database.
        setDefaultDatabasePath(sampleDatabase());
        LoadParameterTable(sampleDatabase());
    }

    void treeShowsGroupsAndFilters()
    {
        CParaView view;
        QTreeWidgetItem *root = view.tree()->topLevelItem(0);
        QCOMPARE(root->text(0), sampleDatabase());
        // The root holds 16 groups, and child 2 is F1, so selecting it narrows the list to exactly
        // the F1 records.
        QCOMPARE(root->childCount(), 16);
        QCOMPARE(root->child(1)->text(0), QStringLiteral("F0-Groups Basic Functions"));
        // The view starts on the root: every parameter.
        QCOMPARE(view.list()->rowCount(), int(ParameterTable().size()));
        view.tree()->setCurrentItem(root->child(2));
        QCOMPARE(view.list()->rowCount(), groupSize(QStringLiteral("F1")));
        QCOMPARE(view.list()->item(0, 0)->text(), QStringLiteral("F1-00"));
        QCOMPARE(view.list()->cellTooltip(0, 2), QStringLiteral("Double click to edit parameter"));
        view.tree()->setCurrentItem(root);
        QCOMPARE(view.list()->rowCount(), int(ParameterTable().size()));
        // Each expected tooltip is the exact text that the list holds for that cell.
        QCOMPARE(view.list()->cellTooltip(5, 2), QStringLiteral("Double Click to Edit Parameters"));
        // A limit naming another parameter shows that number.
        QCOMPARE(view.list()->item(rowOf(view.list(), QStringLiteral("F0-12")), 5)->text(), QStringLiteral("F0-07"));
    }

    void attributeIconInItsColumn_data()
    {
        // Columns 6, 7 and 8 stand for read-only, read-only while running and read/write; exactly
        // one of them gets an icon.
        QTest::addColumn<QString>("pno");
        QTest::addColumn<int>("column");
        QTest::newRow("read-only") << "U0-00" << 6;
        QTest::newRow("read-only while running") << "F0-00" << 7;
        QTest::newRow("read/write") << "F0-01" << 8;
    }
    void attributeIconInItsColumn()
    {
        QFETCH(QString, pno);
        QFETCH(int, column);
        CParaView view;
        const int row = rowOf(view.list(), pno);
        QVERIFY(row >= 0);
        for (int c = 6; c <= 8; ++c)
            QCOMPARE(!view.list()->item(row, c)->icon().isNull(), c == column);
    }

    // Each attribute icon shows whole in its 16-pixel column (15 beside the
    // grid line): every solid pixel of the picture at the screen's pixel
    // ratio lands in the cell as the list paints it.
    void attributeIconsAreWholeInTheirCells_data()
    {
        QTest::addColumn<QString>("pno");
        QTest::addColumn<double>("ratio");
        for (double ratio : {1.0, 1.5, 2.0}) {
            QTest::addRow("pencil at %gx", ratio) << "F0-01" << ratio;
            QTest::addRow("lock at %gx", ratio) << "U0-00" << ratio;
            QTest::addRow("lock and wheel at %gx", ratio) << "F0-00" << ratio;
        }
    }
    void attributeIconsAreWholeInTheirCells()
    {
        QFETCH(QString, pno);
        QFETCH(double, ratio);
        CParaView view;
        // The window is shown because the check uses the list's real column widths and painting.
        view.resize(1100, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        CComboListCtrl *list = view.list();
        const int row = rowOf(list, pno);
        QVERIFY(row >= 0);
        // Moves to the one column among 6 to 8 that has an icon, as the previous test showed there
        // is exactly one.
        int column = 6;
        while (list->item(row, column)->icon().isNull())
            ++column;
        QCOMPARE(list->columnWidth(column), 16);
        list->scrollToItem(list->item(row, column));
        const QModelIndex index = list->model()->index(row, column);
        QStyleOptionViewItem option;
        option.initFrom(list->viewport());
        option.widget = list;
        // The rect starts at the origin because the cell is painted into its own image, not into
        // the viewport.
        option.rect = QRect(QPoint(0, 0), list->visualRect(index).size());
        // As the view fills it in for each cell.
        option.decorationSize = list->iconSize();
        option.decorationAlignment = Qt::AlignCenter;
        option.decorationPosition = QStyleOptionViewItem::Left;
        option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        option.textElideMode = list->textElideMode();
        option.showDecorationSelected = list->style()->styleHint(QStyle::SH_ItemView_ShowDecorationSelected, nullptr, list);
        option.state |= QStyle::State_Enabled;
        // The cell as the list's delegate paints it, on a screen of this ratio.
        QImage shown(option.rect.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        shown.setDevicePixelRatio(ratio);
        shown.fill(Qt::white);
        {
            QPainter painter(&shown);
            list->itemDelegateForIndex(index)->paint(&painter, option, index);
        }
        // Asked for 16x16 at the same ratio, so at 1.5 the pixmap is 24x24 device pixels, the same
        // scale as the painted cell.
        QImage icon = list->item(row, column)->icon().pixmap(QSize(16, 16), ratio).toImage().convertToFormat(
            QImage::Format_ARGB32_Premultiplied);
        QRect drawn; // what the picture covers of its square
        // The union of all non-transparent pixels is the bounding box of the drawing. An empty
        // QRect united with a pixel gives that pixel.
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                if (qAlpha(icon.pixel(x, y)) > 0)
                    drawn |= QRect(x, y, 1, 1);
        // Cropping to the drawing lets the search below fit it into a cell narrower than the full
        // icon square.
        icon = icon.copy(drawn);
        bool whole = false;
        // Tries every offset where the cropped picture fits inside the cell and stops at the first
        // match. Only fully opaque pixels must match exactly, because partly transparent ones
        // blend with the white background.
        for (int dy = 0; dy + icon.height() <= shown.height() && !whole; ++dy)
            for (int dx = 0; dx + icon.width() <= shown.width() && !whole; ++dx) {
                whole = true;
                for (int y = 0; y < icon.height() && whole; ++y)
                    for (int x = 0; x < icon.width() && whole; ++x)
                        if (qAlpha(icon.pixel(x, y)) == 255)
                            whole = icon.pixel(x, y) == shown.pixel(dx + x, dy + y);
            }
        QVERIFY2(whole, qPrintable(QStringLiteral("%1 x %2 picture in a %3 x %4 cell")
                                       .arg(icon.width()).arg(icon.height()).arg(shown.width()).arg(shown.height())));
    }

    // A read-only parameter in the write list: nothing is sent for it, its
    // line says so, and it counts neither as failed nor as written.
    void writeSaysReadOnlyParametersWereNotSent()
    {
        test::RecordingDialogs dialogs;
        test::ScriptedLink link;
        CParaView view;
        // The probe reports a connected drive, so writeParameters goes on to send.
        view.setConnectionProbe([] { return true; });
        for (const QString &pno : {QStringLiteral("U0-00"), QStringLiteral("F0-01")})
            view.list()->setChecked(rowOf(view.list(), pno), true);
        QStringList lines;
        QString summary;
        QStringList written;
        // writeParameters runs a modal progress dialog and returns only once that dialog closes.
        // This timer callback reschedules itself every 20 ms until the dialog exists and is
        // finished, copies its lines, summary and written numbers, then closes it. It refers to
        // poll itself, which stays alive until writeParameters returns.
        std::function<void()> poll = [&] {
            auto *dialog = qobject_cast<CTransferProgressDlg *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isFinished()) {
                QTimer::singleShot(20, poll);
                return;
            }
            for (int i = 0; i < dialog->lines()->count(); ++i)
                lines << dialog->lines()->item(i)->text();
            summary = dialog->summary()->text();
            written = dialog->doneNumbers();
            dialog->close();
        };
        QTimer::singleShot(0, poll);
        view.writeParameters();
        QCOMPARE(lines, QStringList({QStringLiteral("Function code U0-00 is read-only: nothing sent."),
                                     QStringLiteral("The function code F0-01 was written successfully!")}));
        // A summary that begins with 0 shows that the skipped read-only parameter did not count as
        // a failure.
        QCOMPARE(summary, QStringLiteral("0Function code write failed!"));
        QCOMPARE(written, QStringList{QStringLiteral("F0-01")});
        QStringList addresses;
        // Only commands with code 66 are collected, in hex; the one expected address, F0-01's,
        // shows that nothing was sent for U0-00.
        for (const auto &c : link.calls())
            if (c.op == QLatin1String("command") && c.a == 66)
                addresses << QString::number(c.b, 16);
        QCOMPARE(addresses, QStringList{QString::number(PnoToAddress(QStringLiteral("F0-01")), 16)});
    }

    void selectAllTicksAndUnticksEverything()
    {
        CParaView view;
        CComboListCtrl *list = view.list();
        list->setChecked(3, true);
        view.selectAll()->setChecked(true);
        // Ticking Select All ticks every row, whatever was ticked before; unticking it clears them
        // all, including ticks made by hand.
        QCOMPARE(list->checkedRows().size(), list->rowCount());
        view.selectAll()->setChecked(false);
        QVERIFY(list->checkedRows().isEmpty());
        list->setChecked(7, true);
        list->setChecked(9, true);
        view.selectAll()->setChecked(true);
        view.selectAll()->setChecked(false);
        QVERIFY(list->checkedRows().isEmpty());
        // Ticks map to table positions, also in a group view.
        view.tree()->setCurrentItem(view.tree()->topLevelItem(0)->child(2));
        list->setChecked(1, true);
        // In the F1 view, row 1 is F1-01, and tickedParameters reports its index in the whole
        // table, not its row.
        QCOMPARE(view.tickedParameters(), QList<int>{FindParameterIndex(QStringLiteral("F1-01"))});
        // "Select All" follows the ticks: one row unticked by hand, or a
        // refill (a search hit) that unticks every row, unticks it.
        view.selectAll()->setChecked(true);
        list->setChecked(0, false);
        QVERIFY(!view.selectAll()->isChecked());
        QCOMPARE(list->checkedRows().size(), list->rowCount() - 1); // the others stay ticked
        list->setChecked(0, true);
        QVERIFY(view.selectAll()->isChecked());
        // The search result refills the list with all parameters, which unticks every row and so
        // also Select All.
        view.showSearchResult(FindParameterIndex(QStringLiteral("F0-13")));
        QVERIFY(list->checkedRows().isEmpty());
        QVERIFY(!view.selectAll()->isChecked());
    }

    void doubleClickGating_data()
    {
        QTest::addColumn<QString>("pno");
        QTest::addColumn<int>("drive"); // 0 stopped, 1 running, 2 unreadable
        QTest::addColumn<bool>("opens");
        QTest::newRow("read-only never") << "U0-00" << 0 << false;
        QTest::newRow("RW1 stopped") << "F0-00" << 0 << true;
        QTest::newRow("RW1 running") << "F0-00" << 1 << false;
        QTest::newRow("RW1 unreadable") << "F0-00" << 2 << true;
        QTest::newRow("RW2 running") << "F0-11" << 1 << true;
    }
    void doubleClickGating()
    {
        QFETCH(QString, pno);
        QFETCH(int, drive);
        QFETCH(bool, opens);
        test::ScriptedLink link;
        link.answers = drive != 2;
        // With no answers, the run state cannot be read. Otherwise the register reads 1 for
        // running or 3 for stopped.
        link.registerValue = drive == 1 ? 1 : 3;
        DialogRecorder dialogs;
        dialogs.confirmWith = QStringLiteral("12.34");
        CParaView view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const int row = rowOf(view.list(), pno);
        view.list()->scrollToItem(view.list()->item(row, 1));
        const QPoint at = view.list()->visualItemRect(view.list()->item(row, 1)).center();
        // A real double click: a click, then the second press.
        QTest::mouseClick(view.list()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view.list()->viewport(), Qt::LeftButton, {}, at);
        // A read-only parameter never opens. RW1 (F0-00) is blocked only when the drive is known
        // to run, and still opens when the run state cannot be read. RW2 (F0-11) opens even while
        // the drive runs.
        QCOMPARE(dialogs.opened.size(), opens ? 1 : 0);
        if (opens) {
            QCOMPARE(dialogs.opened.first().second, pno);
            // The value confirmed in the dialog shows in the value column right away.
            QCOMPARE(view.list()->item(row, 2)->text(), QStringLiteral("12.34"));
        }
    }

    void dispatchByInputTypeAndKeyboard()
    {
        test::ScriptedLink link;
        DialogRecorder dialogs;
        CParaView view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Return on the current row opens the dialog chosen by the parameter's input type:
        // numeric, selection, multi-digit.
        for (const char *pno : {"F0-11", "F0-01", "F4-22"}) {
            view.list()->setCurrentCell(rowOf(view.list(), QLatin1String(pno)), 1);
            QTest::keyClick(view.list(), Qt::Key_Return);
        }
        QCOMPARE(dialogs.opened.size(), 3);
        QCOMPARE(dialogs.opened[0].first, EditDialogKind::Numeric);
        QCOMPARE(dialogs.opened[1].first, EditDialogKind::Selection);
        QCOMPARE(dialogs.opened[2].first, EditDialogKind::MultiDigit);
        // Space ticks the current row; while sampling nothing opens.
        const int row = view.list()->currentRow();
        QTest::keyClick(view.list(), Qt::Key_Space);
        QVERIFY(view.list()->isChecked(row));
        // While sampling is active, Return opens nothing and reads nothing.
        samplingActive() = true;
        QTest::keyClick(view.list(), Qt::Key_Return);
        samplingActive() = false;
        QCOMPARE(dialogs.opened.size(), 3);
        // Three calls in all: the run-state read made before each of the three dialogs.
        QVERIFY(link.calls().size() == 3); // one run-state read per dialog, none while sampling
    }

    void searchMarksTheHitAndClosesOnce()
    {
        CParaView view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Child 3 is the F2 group, so the search starts from F2-00, the first row shown.
        view.tree()->setCurrentItem(view.tree()->topLevelItem(0)->child(3)); // a group
        view.openSearch();
        CParaSearchDlg *dialog = view.searchDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Search Parameter "));
        QCOMPARE(dialog->currentNumber(), QStringLiteral("F2-00")); // first row of the shown group
        dialog->findChild<QLineEdit *>(QStringLiteral("searchText"))->setText(QStringLiteral("F3-0"));
        // A hit outside the shown group refills the list with all parameters, so the row number
        // equals F3-00's index in the table. The dialog then moves on to the next number, F3-01.
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("nextButton")), Qt::LeftButton);
        const int hit = FindParameterIndex(QStringLiteral("F3-00"));
        QCOMPARE(view.list()->rowCount(), int(ParameterTable().size())); // all parameters again
        QCOMPARE(view.list()->currentRow(), hit);
        QVERIFY(view.list()->item(hit, 0)->isSelected());
        QCOMPARE(dialog->currentNumber(), QStringLiteral("F3-01"));
        // Nothing found, shown while a group is listed: all parameters again, no mark.
        view.tree()->setCurrentItem(view.tree()->topLevelItem(0)->child(4));
        QVERIFY(view.list()->rowCount() < int(ParameterTable().size()));
        // -1 means nothing was found; the view still goes back to listing all parameters and
        // selects nothing.
        view.showSearchResult(-1);
        QCOMPARE(view.list()->rowCount(), int(ParameterTable().size()));
        QVERIFY(view.list()->selectedItems().isEmpty());

        view.showSearchResult(hit);
        QPointer<CParaSearchDlg> watched = dialog;
        dialog->close();
        // The close has already been noticed, so this second notice must neither delete the dialog
        // early nor clear anything twice.
        view.searchClosing(); // a second notice does nothing
        QVERIFY(watched);      // the mark stays a moment, the window stays live
        // The dialog is deleted later, within three seconds, and its selection mark goes with it.
        QTRY_VERIFY_WITH_TIMEOUT(watched.isNull(), 3000);
        QVERIFY(view.list()->selectedItems().isEmpty());
        view.searchClosing(); // no dialog: nothing

        // Ctrl+F straight after Close opens a new dialog at once; the old one's
        // pending close does not take the new one (or its mark) with it.
        view.openSearch();
        QPointer<CParaSearchDlg> first = view.searchDialog();
        first->close();
        view.searchClosing();
        view.openSearch();
        QPointer<CParaSearchDlg> second = view.searchDialog();
        QVERIFY(second && second != first);
        QVERIFY(second->isVisible());
        view.showSearchResult(hit);
        // 1.7 s gives the first dialog's pending close time to run out. It must delete only that
        // first dialog and leave the new one, its pointer in the view and its mark untouched.
        QTest::qWait(1700);
        QVERIFY(second);
        QCOMPARE(view.searchDialog(), second.data());
        QVERIFY(view.list()->item(hit, 0)->isSelected());
        QVERIFY(first.isNull());
    }

    void listTooltipsAreKeyedAndCut()
    {
        CComboListCtrl list;
        list.insertColumn(QStringLiteral("a"), 100);
        list.insertColumn(QStringLiteral("b"), 100);
        list.insertColumn(QStringLiteral("c"), 100);
        list.setRowCount(5);
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 3; ++c)
                list.setItem(r, c, new QTableWidgetItem(QStringLiteral("x")));
        list.resize(400, 300);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // Tips are keyed by row and column; row 3, column 2 gives "302".
        QCOMPARE(CComboListCtrl::tooltipKey(3, 2), QStringLiteral("302"));
        list.setCellTooltip(3, 2, QString(100, QLatin1Char('y')));
        // The tip shown is cut to 79 characters, while cellTooltip still returns all 100, and a
        // cell without a tip gives an empty string.
        QCOMPARE(list.tooltipAt(list.visualItemRect(list.item(3, 2)).center()), QString(79, QLatin1Char('y')));
        QCOMPARE(list.tooltipAt(list.visualItemRect(list.item(3, 1)).center()), QString());
        QCOMPARE(list.cellTooltip(3, 2), QString(100, QLatin1Char('y')));
        // What the user sees: the tip that a resting pointer asks for.
        const auto askTip = [&](int row, int column) {
            const QPoint at = list.visualItemRect(list.item(row, column)).center();
            QHelpEvent help(QEvent::ToolTip, at, list.viewport()->mapToGlobal(at));
            QApplication::sendEvent(list.viewport(), &help);
        };
        askTip(3, 2);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QString(79, QLatin1Char('y')));
        askTip(3, 1); // no text there: the tip goes
        QTRY_VERIFY(!QToolTip::isVisible());
        list.setCellTooltip(3, 2, QStringLiteral("replaced"));
        askTip(3, 2);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("replaced"));
        list.clearCellTooltips();
        askTip(3, 2);
        QTRY_VERIFY(!QToolTip::isVisible());
        list.setCellTooltip(3, 2, QStringLiteral("again"));
        // Deleting all rows also drops the tips, so an old key does not come back on a new row.
        list.deleteAllItems();
        QCOMPARE(list.rowCount(), 0);
        QCOMPARE(list.cellTooltip(3, 2), QString());
    }

    void splitterRangeAndDistance()
    {
        QWidget parent;
        parent.resize(600, 300);
        // The bar is given a 2-pixel width and ends up 3 pixels wide; being taller than wide makes
        // it vertical, with the horizontal resize cursor.
        CSplitterControl bar(QRect(200, 0, 2, 300), &parent);
        QWidget other(&parent);
        other.setGeometry(0, 0, 10, 10);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        QVERIFY(bar.isVertical());
        QCOMPARE(bar.width(), 3);
        QCOMPARE(bar.cursor().shape(), Qt::SizeHorCursor);
        QList<int> reported;
        connect(&bar, &CSplitterControl::moved, this, [&](int d) { reported << d; });
        // One drag: a left press shows the drag line, a move redraws it, and a right press and
        // release in between does not end the drag. The left release reports the distance through
        // moved() and removes the line.
        const auto drag = [&](int toX) {
            QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(1, 50));
            QVERIFY(bar.dragLineVisible());
            QMouseEvent move(QEvent::MouseMove, QPointF(toX - bar.x(), 50), bar.mapToGlobal(QPointF(toX - bar.x(), 50)),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&bar, &move);
            QVERIFY(bar.dragLineVisible()); // erased and drawn again at the new place
            // A right click during the drag does not end it.
            QTest::mousePress(&bar, Qt::RightButton, {}, QPoint(toX - bar.x(), 50));
            QTest::mouseRelease(&bar, Qt::RightButton, {}, QPoint(toX - bar.x(), 50));
            QVERIFY(bar.isPressed());
            QVERIFY(bar.dragLineVisible());
            QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(toX - bar.x(), 50));
            QVERIFY(!bar.isPressed());
            QVERIFY(!bar.dragLineVisible());
        };
        // Before setRange, the bar cannot move, and moved() reports 0.
        drag(300); // no range yet: it cannot move
        QCOMPARE(reported, QList<int>{0});
        bar.setRange(50, 40);
        drag(400); // beyond the maximum: stops there
        QCOMPARE(reported.last(), 40);
        // With a maximum of 40, the drag to 400 stops at x 200 + 40 = 240, and the centre of the
        // 3-pixel bar is one pixel further, at 241.
        QCOMPARE(bar.geometry().center().x(), 241);
        QWidget neighbour(&parent);
        neighbour.setGeometry(10, 10, 100, 50);
        // Mode 1 widens to the right: width 100 + 20 = 120. Mode 2 moves the left edge from 10 to
        // 5 and widens to 125, so the right edge stays at 130.
        CSplitterControl::changeWidth(&neighbour, 20, 1);
        QCOMPARE(neighbour.geometry(), QRect(10, 10, 120, 50));
        CSplitterControl::changeWidth(&neighbour, 5, 2);
        QCOMPARE(neighbour.geometry(), QRect(5, 10, 125, 50));
    }

    void splitterDragChangesTheRatio()
    {
        CParaView view;
        view.resize(1002, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The tree starts at a quarter of 998, 249 pixels, and a move of 100 makes it 349. The
        // stored ratio becomes the rest over the tree: (998 - 349) / 349.
        QCOMPARE(view.tree()->width(), (1000 - 2) / 4);
        emit view.splitter()->moved(100);
        QCOMPARE(view.tree()->width(), 249 + 100);
        QVERIFY(qAbs(view.splitterRatio() - (998.0 - 349) / 349) < 1e-9);
    }

    void openFailureKeepsTheTableAndTheView_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("messages");
        QTest::newRow("not a database") << QByteArray("plain text") << 1;
        // A text file, and 100 bytes that start with the SQLite header followed by zeros; both
        // must fail to open.
        QTest::newRow("truncated SQLite") << QByteArray("SQLite format 3\0", 16) + QByteArray(84, '\0') << 1;
    }
    void openFailureKeepsTheTableAndTheView()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, messages);
        QTemporaryDir dir;
        const QString bad = dir.filePath(QStringLiteral("notes.mdb"));
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        test::RecordingDialogs dialogs;
        dialogs.fileAnswers.push_back(bad);
        CParaView view;
        // A value read from the drive and not saved yet.
        const int at = FindParameterIndex(QStringLiteral("F0-11"));
        // An unsaved value must survive the failed open, as must the row count and the tree root's
        // label.
        ParameterTable()[size_t(at)].Value = QStringLiteral("42.00");
        const int rows = view.list()->rowCount();
        const QString root = view.tree()->topLevelItem(0)->text(0);
        view.openParameterFile();
        QCOMPARE(dialogs.fileRequests.first().title, QStringLiteral("Open The Parameter File"));
        // The filter text is compared exactly as the open dialog receives it.
        QCOMPARE(dialogs.fileRequests.first().filter, QStringLiteral("MDB Files(*.mdb)|*.mdb|All Files(*.*)|*.*||"));
        QVERIFY(dialogs.messages.size() >= messages);
        QCOMPARE(ParameterTable()[size_t(FindParameterIndex(QStringLiteral("F0-11")))].Value, QStringLiteral("42.00"));
        QCOMPARE(view.list()->rowCount(), rows);
        QCOMPARE(view.tree()->topLevelItem(0)->text(0), root);
    }

    // Closing the editor or opening another file with edits not saved asks
    // first: Cancel keeps all, Discard puts the values back, Save saves.
    void editsAreAskedAboutBeforeTheyAreLost_data()
    {
        QTest::addColumn<bool>("byOpening");
        QTest::addColumn<int>("answer");
        for (bool opening : {false, true}) {
            const char *how = opening ? "open another file" : "close the editor";
            QTest::addRow("%s, Cancel", how) << opening << int(DialogService::SaveChoice::Cancel);
            QTest::addRow("%s, Discard", how) << opening << int(DialogService::SaveChoice::Discard);
            QTest::addRow("%s, Save", how) << opening << int(DialogService::SaveChoice::Save);
        }
    }
    void editsAreAskedAboutBeforeTheyAreLost()
    {
        QFETCH(bool, byOpening);
        QFETCH(int, answer);
        const auto choice = DialogService::SaveChoice(answer);
        QTemporaryDir dir;
        const QString saved = dir.filePath(QStringLiteral("edited.mdb"));
        test::RecordingDialogs dialogs;
        CParaFrame frame;
        CParaView &view = *frame.view();
        QSignalSpy modified(&view, &CParaView::modifiedChanged);
        DialogRecorder recorder;
        recorder.confirmWith = QStringLiteral("12.34");
        const int row = rowOf(view.list(), QStringLiteral("F0-13"));
        const QString before = view.list()->item(row, 2)->text();
        QVERIFY(before != recorder.confirmWith);
        // The recorder confirms 12.34 for F0-13. The view then reports one modification, and only
        // the edited row's value is bold.
        view.editRow(row);
        QVERIFY(view.hasUnsavedEdits());
        QCOMPARE(modified.size(), 1);
        QVERIFY(view.list()->item(row, 2)->font().bold()); // the edited row is marked
        QVERIFY(!view.list()->item(row + 1, 2)->font().bold());

        dialogs.saveAnswers = {choice};
        // Saving asks for a target file, so the save path is queued before anything else.
        if (choice == DialogService::SaveChoice::Save)
            dialogs.fileAnswers = {saved};
        frame.show();
        bool goesOn = false;
        if (byOpening) {
            // The open dialog is queued an empty answer, so the open itself is cancelled. Reaching
            // it proves that the prompt let the open go on: with Save, one file request for the
            // save comes first.
            dialogs.fileAnswers.push_back(QString()); // then the open dialog is cancelled
            view.openParameterFile();
            goesOn = dialogs.fileRequests.size() == (choice == DialogService::SaveChoice::Save ? 2 : 1) &&
                     dialogs.fileRequests.last().title == QStringLiteral("Open The Parameter File");
        } else {
            goesOn = frame.close();
        }
        QCOMPARE(dialogs.saveQuestions.size(), 1);
        QVERIFY2(dialogs.saveQuestions.first().contains(QLatin1String("F0-13")), qPrintable(dialogs.saveQuestions.first()));
        const QString now = ParameterTable()[size_t(FindParameterIndex(QStringLiteral("F0-13")))].Value;
        switch (choice) {
        case DialogService::SaveChoice::Cancel:
            QVERIFY(!goesOn);
            QVERIFY(view.hasUnsavedEdits());
            QCOMPARE(now, QStringLiteral("12.34"));
            break;
        case DialogService::SaveChoice::Discard:
            QVERIFY(goesOn);
            QVERIFY(!view.hasUnsavedEdits());
            // Discard restores the value from before the edit and reports the view as unmodified
            // again.
            QCOMPARE(now, before); // the table outlives the editor: it holds the value before the edit
            QCOMPARE(modified.last().first().toBool(), false);
            break;
        case DialogService::SaveChoice::Save: {
            QVERIFY(goesOn);
            QVERIFY(!view.hasUnsavedEdits());
            ParameterList file;
            QVERIFY(LoadParameterList(saved, &file).opened);
            const auto it = std::find_if(file.begin(), file.end(),
                                         [](const ParameterRecord &r) { return r.PNO == QLatin1String("F0-13"); });
            QVERIFY(it != file.end());
            QCOMPARE(it->Value, QStringLiteral("12.34"));
            // Saving also makes the saved file the table's source.
            QCOMPARE(ParameterTableSource(), saved);
            break;
        }
        }
        // Nothing edited: nothing asked.
        if (goesOn && !byOpening)
            QVERIFY(frame.close());
        // Clears the source path so it does not carry the saved file into later tests.
        ParameterTableSource().clear();
    }

    void saveThenReopenGivesTheSameValues()
    {
        QTemporaryDir dir;
        // The default database path points at a copy in the temporary folder, so this test writes
        // only there.
        const QString def = dir.filePath(QStringLiteral("DR420.mdb"));
        QVERIFY(QFile::copy(sampleDatabase(), def));
        setDefaultDatabasePath(def);
        CParaView view;
        ParameterTable()[size_t(FindParameterIndex(QStringLiteral("F0-11")))].Value = QStringLiteral("33.30");
        const QString saved = dir.filePath(QStringLiteral("line 4.mdb"));
        test::RecordingDialogs dialogs;
        // Two answers: the same path for the save dialog and then for the open dialog.
        dialogs.fileAnswers = {saved, saved};
        view.saveParameterFile();
        QCOMPARE(dialogs.fileRequests.first().title, QStringLiteral("Save Parameter File"));
        QCOMPARE(dialogs.fileRequests.first().defaultExtension, QStringLiteral("MDB"));
        QVERIFY(dialogs.messages.isEmpty());
        // The value is changed after saving, so the reopened list can only show 33.30 if it came
        // from the file.
        ParameterTable()[size_t(FindParameterIndex(QStringLiteral("F0-11")))].Value = QStringLiteral("1.00");
        view.openParameterFile();
        QCOMPARE(view.list()->item(rowOf(view.list(), QStringLiteral("F0-11")), 2)->text(), QStringLiteral("33.30"));
        QCOMPARE(view.tree()->topLevelItem(0)->childCount(), 16);
    }
};

// QTEST_MAIN supplies main(), and the .moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_MAIN(TestParaView)
#include "tst_paraview.moc"
