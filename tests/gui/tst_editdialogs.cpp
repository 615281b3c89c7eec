/*
 * Qt Test GUI tests for the parameter edit dialogs, the tooltip combo box and the parameter list
 * view, all run against the sample parameter database. Before every test, init reloads that
 * database so each test starts from the same stored values. Most tests build a dialog for one
 * parameter number, act on it as a user would (typing, key presses, list choices, confirm) and
 * then read the stored value back through valueOf. test::RecordingDialogs collects the text and
 * caption of each message raised while it lives, so a rejected input can be checked without a real
 * message box.
 */
#include "GuiTestSupport.h"
#include "controls/XTipComboBox.h"
#include "editor/EditDialogs.h"
#include "editor/ParaEditDlgs.h"
#include "editor/ParaView.h"
#include "controls/ComboListCtrl.h"
#include "paramdb/ParameterRules.h"
#include "paramdb/ParameterStore.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace dr420;

namespace {
// The database must sit next to the test executable; init loads it from there before every test.
QString sampleDatabase()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/DR420.mdb");
}

// Gives "<missing>" for an unknown number, so a failed compare prints readable text rather than an
// empty value.
QString valueOf(const QString &pno)
{
    ParameterRecord r;
    return FindParameter(pno, r) ? r.Value : QStringLiteral("<missing>");
}

// Precondition: pno must be in the table, because the index is used directly with no check.
void setValue(const QString &pno, const QString &value)
{
    ParameterTable()[size_t(FindParameterIndex(pno))].Value = value;
}
} // namespace

class TestEditDialogs : public QObject
{
    Q_OBJECT
private slots:
    // Clearing first keeps edits made by an earlier test (setValue, confirmed dialogs) from
    // carrying into the next one.
    void init()
    {
        ParameterTable().clear();
        LoadParameterTable(sampleDatabase());
        SortParameterTable();
        SortOptionLists();
    }

    // An empty message means the input is accepted and stored exactly as typed. Any other message
    // means it is rejected and F0-11 keeps 10.00.
    void numericDialogChecksAndStoresAsTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("stored");
        // F0-11: 0.00~650.00, value 10.00
        QTest::newRow("inside") << "12.5" << "" << "12.5";
        // The leading blank is not trimmed: " 20" is stored with the space.
        QTest::newRow("leading blank kept") << " 20" << "" << " 20";
        // The upper limit is inclusive.
        QTest::newRow("equal to the upper limit") << "650.00" << "" << "650.00";
        // 650.01 is only 0.01 above the limit and still gives the range message rather than the
        // format one.
        QTest::newRow("above") << "650.01" << "Parameter value is out of range!" << "10.00";
        // Two decimal points fail parsing, which gives a separate message from the range check.
        QTest::newRow("1.2.3") << "1.2.3" << "Entered numbers are not legal!" << "10.00";
    }
    void numericDialogChecksAndStoresAsTyped()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(QString, stored);
        // Declared before the dialog so every message the dialog raises is recorded.
        test::RecordingDialogs dialogs;
        CParaEditDlg dialog(QStringLiteral("F0-11"));
        QVERIFY(dialog.isValid());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Parameter Editing"));
        QCOMPARE(dialog.rangeText(), QStringLiteral("0.00~650.00"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QLineEdit *value = dialog.valueEdit();
        // On opening, the value field has focus and the old value is fully selected, so typing
        // replaces it.
        QVERIFY(value->hasFocus());
        QCOMPARE(value->selectedText(), QStringLiteral("10.00"));
        value->setText(typed);
        QTest::keyClick(value, Qt::Key_Return); // Enter confirms
        QCOMPARE(valueOf(QStringLiteral("F0-11")), stored);
        if (message.isEmpty()) {
            QVERIFY(dialogs.messages.isEmpty());
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        } else {
            QCOMPARE(dialogs.texts(), QStringList{message});
            QCOMPARE(dialogs.messages.first().caption, QStringLiteral("Parameter Edit"));
            QVERIFY(dialog.isVisible());
            QCOMPARE(value->text(), QStringLiteral("10.00"));
            QCOMPARE(value->selectedText(), QStringLiteral("10.00"));
        }
    }

    // The limits come from other parameters when the dialog is constructed. Setting F0-07 to 80.00
    // first turns the upper limit into 80.00, and the lower one is F0-14 from the sample data.
    void numericRangeFollowsReferencedParameters()
    {
        setValue(QStringLiteral("F0-07"), QStringLiteral("80.00"));
        CParaEditDlg dialog(QStringLiteral("F0-12")); // F0-14 ~ F0-07
        QCOMPARE(dialog.rangeText(), QStringLiteral("0.00~80.00"));
        QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("nameField"))->toolTip(), QStringLiteral("Upper limit frequency"));
    }

    // Escape rejects the dialog and throws away the typed "3", leaving the stored 10.00.
    void escapeCancelsAndChangesNothing()
    {
        CParaEditDlg dialog(QStringLiteral("F0-11"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.valueEdit()->setText(QStringLiteral("3"));
        QTest::keyClick(dialog.valueEdit(), Qt::Key_Escape);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(valueOf(QStringLiteral("F0-11")), QStringLiteral("10.00"));
    }

    // The choice preselected from the stored value "1" is index 1. Keyboard focus goes to the
    // choice list, and confirming stores the chosen key.
    void selectionDialog()
    {
        test::RecordingDialogs dialogs;
        // F0-06: 0:Forward, 1:Reverse
        setValue(QStringLiteral("F0-06"), QStringLiteral("1"));
        CParaComboxDlg dialog(QStringLiteral("F0-06"));
        QCOMPARE(dialog.options()->currentIndex(), 1);
        dialog.show(); // the keys go to the choice, not to the read-only number
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QCOMPARE(QApplication::focusWidget(), dialog.options());
        dialog.options()->setCurrentIndex(0);
        dialog.confirm();
        QCOMPARE(valueOf(QStringLiteral("F0-06")), QStringLiteral("0"));

        // F0-02 has the key 00: stored as 0, and then no longer preselected.
        CParaComboxDlg zero(QStringLiteral("F0-02"));
        QCOMPARE(zero.options()->currentText(), QStringLiteral("00:Digital setting (not retained at power off)"));
        zero.confirm();
        QCOMPARE(valueOf(QStringLiteral("F0-02")), QStringLiteral("0"));
        CParaComboxDlg again(QStringLiteral("F0-02"));
        QCOMPARE(again.options()->currentIndex(), -1);
        again.confirm();
        QCOMPARE(dialogs.texts(), QStringList{"Your input is incorrect, please re-select!"});
        QCOMPARE(dialogs.messages.first().caption, QStringLiteral("Parameter Edit"));

        // A letter key stores 0.
        CParaComboxDlg letters(QStringLiteral("F3-00"));
        letters.options()->setCurrentIndex(letters.options()->findText(QStringLiteral("A:V/F complete separation")));
        letters.confirm();
        QCOMPARE(valueOf(QStringLiteral("F3-00")), QStringLiteral("0"));
    }

    // Each row gives a parameter and how many digit lists its dialog shows.
    void multiDigitDialogs_data()
    {
        QTest::addColumn<QString>("pno");
        QTest::addColumn<int>("digits");
        QTest::newRow("2 digits, hexadecimal") << "F7-03" << 2;
        QTest::newRow("3 digits, decimal") << "F4-22" << 3;
        QTest::newRow("5 digits") << "F4-23" << 5;
    }
    void multiDigitDialogs()
    {
        QFETCH(QString, pno);
        QFETCH(int, digits);
        CParaMultiComboxDlg dialog(pno);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.digits(), digits);
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QCOMPARE(QApplication::focusWidget(), dialog.digitList(digits)); // the most significant digit
        int left = -1;
        // Walks from list 5 down to list 1. Only lists up to the digit count are visible, and
        // their x grows as k falls, so list k = digits sits leftmost.
        for (int k = 5; k >= 1; --k) {
            QCOMPARE(dialog.digitList(k)->isVisible(), k <= digits);
            if (k <= digits) { // most significant digit left
                QVERIFY(dialog.digitList(k)->x() > left);
                left = dialog.digitList(k)->x();
            }
        }
        // Confirm without changes stores the same value.
        const QString before = valueOf(pno);
        dialog.confirm();
        QCOMPARE(valueOf(pno), before);
    }

    // Two digit lists make a narrower dialog than five. F7-03 is 51 = 0x33, so the low digit list
    // shows "3".
    void multiDigitNarrowerAndAskForEveryDigit()
    {
        test::RecordingDialogs dialogs;
        CParaMultiComboxDlg two(QStringLiteral("F7-03"));
        CParaMultiComboxDlg five(QStringLiteral("F4-23"));
        two.show();
        five.show();
        QVERIFY(QTest::qWaitForWindowExposed(&five));
        QVERIFY(two.width() < five.width());
        QCOMPARE(valueOf(QStringLiteral("F7-03")), QStringLiteral("51")); // 0x33
        QCOMPARE(two.digitList(1)->currentText().left(1), QStringLiteral("3"));
        // Leaving one digit unselected makes confirm refuse with a message. Picking A for the high
        // digit then stores 0xA3 = 10*16 + 3 = 163.
        two.digitList(2)->setCurrentIndex(-1);
        two.confirm();
        QCOMPARE(dialogs.texts(), QStringList{"Please select parameter value!"});
        two.digitList(2)->setCurrentIndex(two.digitList(2)->findText(QStringLiteral("A:Second display A")));
        two.confirm();
        QCOMPARE(valueOf(QStringLiteral("F7-03")), QStringLiteral("163")); // 0xA3
    }

    // An unknown number opens no dialog: runEditDialog returns false and the constructed dialog
    // reports itself invalid.
    void numberNotInTheTableOpensNothing()
    {
        QVERIFY(!runEditDialog(EditDialogKind::Numeric, QStringLiteral("Z9-99"), nullptr));
        QVERIFY(!CParaComboxDlg(QStringLiteral("Z9-99")).isValid());
    }

    // The tip appears only when the current text is cut off by the 120-pixel box. The short item
    // shows none.
    void tooltipComboShowsCutTextAndHides()
    {
        QWidget window;
        auto *combo = new CXTipComboBox(&window);
        combo->addItems({QStringLiteral("short"),
                         QStringLiteral("a very long option text that cannot fit into the narrow box at all")});
        combo->setGeometry(10, 10, 120, 28);
        auto *away = new QWidget(&window);
        away->setGeometry(10, 80, 100, 40);
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QPoint inText = combo->textArea().center();
        combo->setCurrentIndex(0);
        QTest::mouseMove(combo, inText);
        QVERIFY(!combo->tip()->isVisible());
        combo->setCurrentIndex(1);
        // Shifted by one pixel so a fresh move event reaches the box after the current text has
        // changed.
        QTest::mouseMove(combo, inText + QPoint(1, 0));
        QTRY_VERIFY(combo->tip()->isVisible());
        QCOMPARE(combo->tip()->text(), combo->currentText());
        // The tip is placed one pixel right of and three pixels below the top-left of the text
        // area, in global coordinates.
        QCOMPARE(combo->tip()->pos(), combo->mapToGlobal(QPoint(combo->textArea().left() + 1, combo->textArea().top() + 3)));
        QTest::mouseMove(away);
        // Moving the pointer to another widget hides the tip within 500 ms.
        QTRY_VERIFY_WITH_TIMEOUT(!combo->tip()->isVisible(), 500);
    }

    void dropDownListShowsLongItemsWhole()
    {
        QWidget window;
        auto *combo = new CXTipComboBox(&window);
        combo->addItems({QStringLiteral("ok"), QStringLiteral("an option whose text is far wider than the list that shows it")});
        combo->setGeometry(10, 10, 120, 28);
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The minimum width is reset so the list can be held at 120 pixels, narrower than the long
        // item.
        combo->view()->setMinimumWidth(0);
        combo->view()->setFixedWidth(120);
        combo->showPopup();
        QAbstractItemView *list = combo->view();
        QVERIFY(QTest::qWaitForWindowExposed(list->window()));
        const QRect shortItem = list->visualRect(list->model()->index(0, 0));
        const QRect longItem = list->visualRect(list->model()->index(1, 0));
        QTest::mouseMove(list->viewport(), shortItem.center());
        QVERIFY(!combo->listBox()->tip()->isVisible());
        QTest::mouseMove(list->viewport(), longItem.center());
        QTRY_VERIFY(combo->listBox()->tip()->isVisible());
        QCOMPARE(combo->listBox()->tip()->text(), combo->itemText(1));
        // The list tip covers the item exactly, placed at the item's top-left corner.
        QCOMPARE(combo->listBox()->tip()->pos(), list->viewport()->mapToGlobal(longItem.topLeft()));
        combo->hidePopup();
        // Closing the list also hides its tip.
        QTRY_VERIFY_WITH_TIMEOUT(!combo->listBox()->tip()->isVisible(), 500);
    }

    // Where the window system gives the tip the pointer (Wayland), a click
    // on the tip is the box's: the combo opens its list, the list takes the item.
    void clickOnATipReachesTheBox()
    {
        QWidget window;
        auto *combo = new CXTipComboBox(&window);
        combo->addItems({QStringLiteral("ok"), QStringLiteral("an option whose text is far wider than the box that shows it")});
        combo->setGeometry(10, 10, 120, 28);
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        combo->setCurrentIndex(1);
        QTest::mouseMove(combo, combo->textArea().center());
        QTRY_VERIFY(combo->tip()->isVisible());
        // A click on the box's tip opens the list and hides that tip.
        QTest::mouseClick(combo->tip(), Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(combo->view()->isVisible());
        QVERIFY(!combo->tip()->isVisible());

        QAbstractItemView *list = combo->view();
        combo->view()->setFixedWidth(120);
        QVERIFY(QTest::qWaitForWindowExposed(list->window()));
        const QRect shortItem = list->visualRect(list->model()->index(0, 0));
        // Hovering the short item first shows the tip is raised by moving onto the long item, not
        // left over from before.
        QTest::mouseMove(list->viewport(), shortItem.center());
        const QRect longItem = list->visualRect(list->model()->index(1, 0));
        QTest::mouseMove(list->viewport(), longItem.center());
        QTRY_VERIFY(combo->listBox()->tip()->isVisible());
        // Resetting to 0 means a later change to 1 can only come from the click on the list tip.
        combo->setCurrentIndex(0);
        CXTipPopup *tip = combo->listBox()->tip();
        // The item centre, mapped into the tip's own coordinates, is where the press and release
        // land.
        const QPoint onTip = tip->mapFromGlobal(list->viewport()->mapToGlobal(longItem.center()));
        QTest::mousePress(tip, Qt::LeftButton, {}, onTip);
        QTest::mouseRelease(tip, Qt::LeftButton, {}, onTip);
        QTRY_COMPARE(combo->currentIndex(), 1);
        // Taking the item also closes the list.
        QTRY_VERIFY(!list->isVisible());
    }

    void doubleClickOpensTheRealDialogAndShowsTheValue()
    {
        test::ScriptedLink link; // drive stopped
        CParaView view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Finds the row whose first column holds F0-11.
        int row = -1;
        for (int r = 0; r < view.list()->rowCount(); ++r)
            if (view.list()->item(r, 0)->text() == QLatin1String("F0-11"))
                row = r;
        // editRow blocks inside the modal dialog, so this timer runs only once the dialog's event
        // loop is up. It types a new value and clicks Confirm.
        QTimer::singleShot(0, [] {
            auto *dialog = qobject_cast<CParaEditDlg *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->valueEdit()->setText(QStringLiteral("25.50"));
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
        });
        view.editRow(row);
        // When editRow returns, the value column of the row and the stored table both show the
        // confirmed value.
        QCOMPARE(view.list()->item(row, 2)->text(), QStringLiteral("25.50"));
        QCOMPARE(valueOf(QStringLiteral("F0-11")), QStringLiteral("25.50"));
    }
};

// Creates the application and runs every private slot as a test, with init run before each one.
// The moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestEditDialogs)
#include "tst_editdialogs.moc"
