#pragma once

// Answers the next modal dialog a test's code opens: `answer` runs on it once it is shown and
// must close it. While that same dialog stays open it is answered again (a dialog may ignore an
// answer it was not ready for); one still open after a minute is rejected and the test fails, so
// that a lost answer cannot hang the test. Returns a flag that tells whether the answer ran.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kestrin::test {

inline std::shared_ptr<bool> AnswerNextModal(std::function<void(QWidget* dialog)> answer)
{
    constexpr int kGiveUpMs = 60000;
    struct Watch
    {
        bool answered = false;
        QPointer<QWidget> dialog;
        QElapsedTimer since;
    };
    auto watch = std::make_shared<Watch>();
    auto answered = std::shared_ptr<bool>(watch, &watch->answered);
    auto* timer = new QTimer(QApplication::instance());
    timer->setInterval(10);
    const auto finish = [timer] {
        timer->stop();
        timer->deleteLater();
    };
    QObject::connect(timer, &QTimer::timeout, timer, [watch, answer, finish, timer] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!watch->answered) {
            if (!modal)
                return;
            watch->answered = true;
            watch->dialog = modal;
            watch->since.start();
            timer->setInterval(100);
        } else if (watch->dialog.isNull() || modal != watch->dialog) {
            finish();
            return;
        } else if (watch->since.hasExpired(kGiveUpMs)) {
            ADD_FAILURE() << "the dialog " << modal->objectName().toStdString()
                          << " ignored its answer for a minute";
            finish();
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
            return;
        }
        answer(modal);
    });
    timer->start();
    return answered;
}

// Types a path into a file dialog's name box as a user would. selectFile() leaves the box alone
// while it has the focus, and accepting the dialog then only opens the folder shown.
inline void TypeFileName(QWidget* fileDialog, const QString& path)
{
    auto* name = fileDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr) << "Qt's file dialog has its name box";
    name->setText(path);
}

} // namespace kestrin::test
