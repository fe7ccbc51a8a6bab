#pragma once

// Answers the next modal dialog a test's code opens: `answer` runs on it once it is shown and
// must close it. Returns a flag that tells whether it ran.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace kestrin::test {

inline std::shared_ptr<bool> AnswerNextModal(std::function<void(QWidget* dialog)> answer)
{
    auto answered = std::make_shared<bool>(false);
    auto* timer = new QTimer(QApplication::instance());
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answered, answer] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog)
            return;
        timer->stop();
        timer->deleteLater();
        *answered = true;
        answer(dialog);
    });
    timer->start();
    return answered;
}

} // namespace kestrin::test
