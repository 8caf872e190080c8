/*
 * Drives forms, the application loop and the screen cursor through real Qt windows and checks what
 * the handlers report. A log attached to a form gathers handler names in order, and a test
 * compares that list after pumping events or running the loop. Application and Screen are globals
 * shared by the tests, so a test that creates forms through Application frees them, and the cursor
 * test ends by undoing its override.
 */
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "tests/support/TestHttpServer.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The handlers are attached to a form that already exists, so the expected lists hold no "create".
struct EventLog {
    QStringList events;
    void Watch(TForm& form) {
        form.OnCreate = [this](TObject*) { events << "create"; };
        form.OnShow = [this](TObject*) { events << "show"; };
        form.OnActivate = [this](TObject*) { events << "activate"; };
        form.OnHide = [this](TObject*) { events << "hide"; };
        form.OnDestroy = [this](TObject*) { events << "destroy"; };
    }
};

// ASSERT_TRUE needs a function returning void and leaves just this helper: after a failure the
// calling test still runs on.
void ShowActive(TForm& form) {
    form.Show();
    form.Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
}

TEST(Form, ActivatesOnceAtItsFirstDisplayOnly) {
    TForm form(nullptr);
    EventLog log;
    log.Watch(form);
    ShowActive(form);
    // The handler may run later than the moment Qt reports the window active, so events are pumped
    // until it has logged.
    ASSERT_TRUE(PumpUntil([&] { return log.events.contains("activate"); }));
    EXPECT_EQ(log.events, (QStringList{"show", "activate"}));
    EXPECT_TRUE(form.Active());
    EXPECT_EQ(Screen->ActiveForm(), &form);

    // A modal box opens and closes: focus comes back without a new activation.
    QDialog box(form.Widget());
    // Must be set before exec, which blocks in its own loop until the box is accepted.
    QTimer::singleShot(50, &box, &QDialog::accept);
    box.exec();
    form.Widget()->activateWindow(); // as the window manager gives the focus back
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));

    // Another program's window takes the focus and gives it back.
    QWidget other;
    // It has no parent, so it is a separate top-level window and takes the activation from the
    // form.
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    form.Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
    // Gives a late second "activate" time to arrive; without the wait the comparison could pass
    // too early.
    PumpFor(50);
    EXPECT_EQ(log.events, (QStringList{"show", "activate"}));
}

TEST(Form, ClosingTheMainFormEndsTheLoopWithoutHidingIt) {
    TForm* form = nullptr;
    Application->CreateForm(form);
    ASSERT_EQ(Application->MainForm(), form);
    EventLog log;
    log.Watch(*form);
    TForm* second = nullptr;
    Application->CreateForm(second);
    EXPECT_EQ(Application->MainForm(), form);
    EventLog secondLog;
    secondLog.Watch(*second);

    // The zero timer fires once Run is handling events, so both closes happen inside the loop they
    // are meant to affect.
    QTimer::singleShot(0, form->Widget(), [&] {
        second->Show();
        second->Close(); // any other form is hidden
        form->Close();
    });
    Application->Run();
    EXPECT_TRUE(Application->Terminated());
    EXPECT_TRUE(form->Visible());
    EXPECT_FALSE(log.events.contains("hide"));
    // Show and Close run in one callback with no event handling between them, so no "activate"
    // stands in this list.
    EXPECT_EQ(secondLog.events, (QStringList{"show", "hide"}));
    EXPECT_FALSE(second->Visible());

    // Freeing runs OnDestroy once, while the form still stands.
    Application->DestroyComponents();
    // The form is gone by now and its pointer dangles; the log, a local of the test, can still be
    // read.
    EXPECT_EQ(log.events.count("destroy"), 1);
    EXPECT_EQ(Application->MainForm(), nullptr);
}

TEST(Form, RunDoesNotShowAFormOfATerminatedApplication) {
    TForm* form = nullptr;
    Application->CreateForm(form);
    EventLog log;
    log.Watch(*form);
    Application->Terminate();
    Application->Run();
    EXPECT_FALSE(form->Widget()->isVisible());
    EXPECT_TRUE(log.events.isEmpty());
    form->Free();
    EXPECT_EQ(log.events, QStringList{"destroy"});
}

TEST(Form, CloseBoxOfTheMainFormIsAClose) {
    TForm* form = nullptr;
    Application->CreateForm(form);
    // Qt does not count tool windows when it decides whether the last window has closed, so the
    // loop has to end through the form's own close.
    form->SetBorderStyle(bsSizeToolWin);
    EXPECT_TRUE(form->Widget()->windowFlags() & Qt::Tool);
    QTimer::singleShot(0, form->Widget(), [&] { form->Widget()->close(); });
    Application->Run(); // returns: a tool window's close still ends the loop
    EXPECT_TRUE(Application->Terminated());
    Application->DestroyComponents();
}

TEST(Form, EscapeClicksTheEnabledCancelButton) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 200);
    auto* panel = new TPanel(&form); // the button sits inside a container
    panel->SetParent(&form);
    panel->SetAlign(alClient);
    auto* other = new TButton(&form);
    other->SetParent(panel);
    auto* cancel = new TButton(&form);
    cancel->SetParent(panel);
    cancel->SetCancel(true);
    int otherClicks = 0, cancelClicks = 0;
    other->OnClick = [&](TObject*) { ++otherClicks; };
    cancel->OnClick = [&](TObject*) { ++cancelClicks; };
    ShowActive(form);
    // Focus is on the other button, so Escape reaches a control that is not the cancel button and
    // has to find its way to it.
    other->SetFocus();

    QTest::keyClick(form.Widget()->focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(cancelClicks, 1);
    cancel->SetEnabled(false);
    QTest::keyClick(form.Widget(), Qt::Key_Escape);
    EXPECT_EQ(cancelClicks, 1);
    EXPECT_EQ(otherClicks, 0);
}

TEST(Application, PumpsWaitForEventsOrNot) {
    bool posted = false;
    // A queued call waits for event handling even on the same thread, so the flag stays false
    // until ProcessMessages runs.
    QMetaObject::invokeMethod(
        qApp, [&] { posted = true; }, Qt::QueuedConnection);
    Application->ProcessMessages();
    EXPECT_TRUE(posted);

    // Nothing pending: ProcessMessages returns at once, HandleMessage waits for the timer.
    QElapsedTimer clock;
    clock.start();
    Application->ProcessMessages();
    EXPECT_LT(clock.elapsed(), 100);
    bool fired = false;
    QTimer::singleShot(150, qApp, [&] { fired = true; });
    // HandleMessage may return after some unrelated event, so it is repeated until the timer has
    // fired.
    while (!fired)
        Application->HandleMessage();
    // The clock started before the 150 ms timer; 140 leaves a little room for an early firing.
    EXPECT_GE(clock.elapsed(), 140);
}

TEST(Application, ExeNameIsArgumentZeroAndTheBusyCursorOverridesAll) {
    SetCommandLine({"/opt/pelloran/Pelloran_version_check", "/log"});
    EXPECT_EQ(Application->ExeName(), "/opt/pelloran/Pelloran_version_check");

    Screen->SetCursor(crHourGlass);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // Qt stacks override cursors: two pushes and one restore would leave the hourglass showing.
    Screen->SetCursor(crHourGlass); // once more: still one override to undo
    Screen->SetCursor(crDefault);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(Screen->Cursor(), crDefault);
}

} // namespace
