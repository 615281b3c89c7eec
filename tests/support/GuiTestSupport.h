#pragma once

// Test support for widget tests: everything of TestSupport.h plus a dialog
// service that answers from queues.
#include "TestSupport.h"
#include "common/DialogService.h"

#include <QApplication>
#include <QColor>
#include <QDialog>
#include <QTimer>
#include <functional>

namespace dr420::test {

// Records every message and answers file and colour dialogs from queues.
class RecordingDialogs final : public DialogService, public MessageLog
{
public:
    RecordingDialogs() { setDialogService(this); }
    ~RecordingDialogs() override { setDialogService(nullptr); }

    void message(const QString &text, const QString &caption, MessageIcon icon) override
    {
        messages.append({text, caption, icon});
    }
    QString chooseFile(QWidget *, const FileRequest &request) override
    {
        fileRequests.append(request);
        return fileAnswers.empty() ? QString() : takeFirst(fileAnswers);
    }
    bool chooseColour(QWidget *, QColor &colour) override
    {
        ++colourRequests;
        if (colourAnswers.empty() || !colourAnswers.front().isValid()) {
            if (!colourAnswers.empty())
                colourAnswers.pop_front();
            return false;
        }
        colour = colourAnswers.front();
        colourAnswers.pop_front();
        return true;
    }

    bool confirm(QWidget *, const QString &title, const QString &text, const QStringList &details) override
    {
        confirmations.append({title, text, details});
        return confirmAnswers.empty() ? false : takeFirstBool();
    }

    QList<FileRequest> fileRequests;
    std::deque<QString> fileAnswers;     // empty text = Cancel
    std::deque<QColor> colourAnswers;    // invalid colour = Cancel
    int colourRequests = 0;
    struct Confirmation {
        QString title;
        QString text;
        QStringList details;
    };
    QList<Confirmation> confirmations;
    SaveChoice askToSave(QWidget *, const QString &text) override
    {
        saveQuestions << text;
        if (saveAnswers.empty())
            return SaveChoice::Discard; // as a test that closes without asking expects
        const SaveChoice c = saveAnswers.front();
        saveAnswers.pop_front();
        return c;
    }
    QStringList saveQuestions;
    std::deque<SaveChoice> saveAnswers;
    std::deque<bool> confirmAnswers; // none left = Cancel

private:
    bool takeFirstBool()
    {
        const bool b = confirmAnswers.front();
        confirmAnswers.pop_front();
        return b;
    }
    static QString takeFirst(std::deque<QString> &q)
    {
        QString s = q.front();
        q.pop_front();
        return s;
    }
};

// Runs `work` on the modal dialog of type D once it shows; should a check
// inside `work` fail, the dialog is rejected after 10 s instead of hanging the test.
template <class D>
void whenDialogShows(const std::function<void(D *)> &work)
{
    QTimer::singleShot(0, [work] {
        auto *dialog = qobject_cast<D *>(QApplication::activeModalWidget());
        if (!dialog) {
            QTimer::singleShot(10, [work] { whenDialogShows<D>(work); });
            return;
        }
        QTimer::singleShot(10000, dialog, &QDialog::reject);
        work(dialog);
    });
}

} // namespace dr420::test
