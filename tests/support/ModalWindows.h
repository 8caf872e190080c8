#pragma once
// Driving Qt's own modal windows (the folder dialog, the boxes it shows) from inside their
// modal loops, as a user at the screen would.

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>

// Runs the action from inside the modal loop once a modal window of the kind is on top. A
// window that never comes is a failure, not a hang: whatever is modal then gets closed.
template <class TWindow> void WhenModal(std::function<void(TWindow*)> action, int waitedMs = 0) {
    constexpr int kPollMs = 10;
    constexpr int kGiveUpMs = 10000;
    QTimer::singleShot(kPollMs, qApp, [action = std::move(action), waitedMs] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* window = qobject_cast<TWindow*>(modal)) {
            const QPointer<QWidget> shown(window);
            action(window);
            // A failed step must not leave the test waiting in the window's loop.
            if (::testing::Test::HasFatalFailure() && shown && shown->isVisible())
                shown->close();
        } else if (waitedMs >= kGiveUpMs) {
            ADD_FAILURE() << "no modal " << TWindow::staticMetaObject.className();
            if (modal)
                modal->close();
        } else {
            WhenModal<TWindow>(std::move(action), waitedMs + kPollMs);
        }
    });
}

// Types the text into the folder dialog's path field as the user would, then presses Enter.
inline void TypeAndEnter(QFileDialog* dialog, const QString& text) {
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(field, nullptr);
    // The dialog treats a field without focus as one that the list's selection may overwrite.
    // An activation of the window below that is still on its way may take the focus first.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        if (!dialog->isActiveWindow())
            dialog->activateWindow();
        field->setFocus();
        return field->hasFocus();
    }));
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}
