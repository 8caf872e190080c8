/*
 * Connects forms, the application and the screen to Qt's windows and event loop. FormWidget
 * receives the window's events and passes them to its TForm, which updates its state and raises
 * its handlers through Fire. TApplication::Run shows the main form and runs a loop that Terminate
 * ends; closing the main form leads there through CloseRequested. TForm, TApplication and TScreen
 * share the main form and active form pointers, which a form clears when it is destroyed.
 */
#include "platform/vcl/Forms.h"

#include "platform/crash/CrashHandler.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/StdCtrls.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QScreen>
#include <QShortcut>
#include <QSocketNotifier>
#include <QWidget>

#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

// The window of a form; hands its events to the form until the form lets go of it.
class FormWidget : public QWidget {
public:
    explicit FormWidget(TForm* form) : fForm(form) {
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        escape->setContext(Qt::WindowShortcut);
        QObject::connect(escape, &QShortcut::activated, this, [this] {
            if (fForm)
                fForm->EscapePressed();
        });
    }
    // After this call the events no longer reach the form, so the widget can outlast the form's
    // own part.
    void Release() { fForm = nullptr; }

protected:
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        // Spontaneous events come from the window system, for example when the window is minimized
        // or restored, and do not count as showing or hiding the form.
        if (fForm && !event->spontaneous())
            fForm->WidgetShown();
    }
    void hideEvent(QHideEvent* event) override {
        QWidget::hideEvent(event);
        if (fForm && !event->spontaneous())
            fForm->WidgetHidden();
    }
    void closeEvent(QCloseEvent* event) override {
        // An ignored close leaves the window visible; an accepted one hides it, which raises
        // OnHide through hideEvent.
        if (fForm && !fForm->CloseRequested())
            event->ignore();
        else
            event->accept();
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (fForm)
            fForm->Realign();
    }
    bool event(QEvent* event) override {
        if (event->type() == QEvent::WindowActivate && fForm)
            fForm->WidgetActivated();
        return QWidget::event(event);
    }

private:
    TForm* fForm;
};

namespace {

TApplication gApplication;
TScreen gScreen;

// Depth first, in creation order: the first cancel button that can take the key.
TButton* FindCancelButton(const TWinControl* container) {
    for (int i = 0; i < container->ControlCount(); ++i) {
        TControl* control = container->Controls(i);
        // Visible() is the control's own flag, so hidden containers have to be skipped separately
        // below. Qt's isEnabled() already answers false for a widget inside a disabled parent.
        if (auto* button = dynamic_cast<TButton*>(control);
            button && button->Cancel() && button->Visible() && button->Widget()->isEnabled())
            return button;
        if (auto* inner = dynamic_cast<TWinControl*>(control); inner && inner->Visible())
            if (TButton* found = FindCancelButton(inner))
                return found;
    }
    return nullptr;
}

} // namespace

TApplication* Application = &gApplication;
TScreen* Screen = &gScreen;

// ---- TForm -----------------------------------------------------------------

TForm::TForm(TComponent* owner) : TWinControl(owner, new FormWidget(this)) {
    // A control's flag starts as true, but a new top-level window is hidden until it is shown.
    SetVisibleFlag(false);
    Widget()->setAttribute(Qt::WA_DeleteOnClose, false);
    SetColor(clBtnFace);
    ApplyBorderStyle();
}

TForm::~TForm() {
    // The order matters: first the window stops calling back, then events are silenced, then the
    // owned components go while the form's own members still exist. The global pointers are
    // cleared last so that neither keeps a freed form.
    static_cast<FormWidget*>(Widget())->Release();
    MarkDestroying();
    DestroyComponents();
    if (Screen->fActiveForm == this)
        Screen->fActiveForm = nullptr;
    if (Application->fMainForm == this)
        Application->fMainForm = nullptr;
}

QString TForm::Caption() const {
    return Widget()->windowTitle();
}

void TForm::SetCaption(const QString& caption) {
    Widget()->setWindowTitle(caption);
}

namespace {
bool Sizeable(TFormBorderStyle style) {
    return style == bsSizeable || style == bsSizeToolWin;
}
} // namespace

void TForm::SetBounds(int left, int top, int width, int height) {
    Widget()->move(left, top);
    // Negative sizes become 0. A fixed size sets the minimum and maximum too, which keeps the user
    // from resizing the window.
    if (Sizeable(fBorderStyle))
        Widget()->resize(std::max(width, 0), std::max(height, 0));
    else
        Widget()->setFixedSize(std::max(width, 0), std::max(height, 0));
    // Qt holds back the resize event of a hidden window until it is shown, so the children are
    // placed here directly.
    Realign();
}

void TForm::SetBorderStyle(TFormBorderStyle style) {
    fBorderStyle = style;
    ApplyBorderStyle();
}

void TForm::ApplyBorderStyle() {
    Qt::WindowFlags flags = Qt::Window;
    switch (fBorderStyle) {
    case bsNone:
        flags |= Qt::FramelessWindowHint;
        break;
    case bsToolWindow:
    case bsSizeToolWin:
        // A narrow caption bar; Qt leaves such windows out when it decides that the last
        // window has closed, which is why closing the main form ends the loop itself.
        flags = Qt::Tool;
        break;
    case bsDialog:
        flags = Qt::Dialog;
        break;
    case bsSingle:
    case bsSizeable:
        break;
    }
    // Changing the window flags hides the window in Qt, so a visible one has to be shown again at
    // the end.
    const bool shown = Widget()->isVisible();
    Widget()->setWindowFlags(flags);
    if (!Sizeable(fBorderStyle)) {
        Widget()->setFixedSize(Widget()->size());
    } else {
        // Lifts the limits that an earlier fixed-size style may have left behind.
        Widget()->setMinimumSize(0, 0);
        Widget()->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    if (shown)
        Widget()->show();
}

// OnShow and OnHide are not raised here but from the widget's show and hide events, so a call that
// changes nothing raises neither.
void TForm::SetVisible(bool visible) {
    SetVisibleFlag(visible);
    Widget()->setVisible(visible);
}

void TForm::Close() {
    Widget()->close();
}

bool TForm::Active() const {
    return Screen->fActiveForm == this;
}

void TForm::DoCreate() {
    Fire([this] {
        if (OnCreate)
            OnCreate(this);
    });
}

void TForm::BeforeDestruction() {
    if (fDestroyed)
        return;
    // Set before the handler runs, so a repeated call from inside OnDestroy does not raise it
    // again.
    fDestroyed = true;
    Fire([this] {
        if (OnDestroy)
            OnDestroy(this);
    });
}

void TForm::WidgetShown() {
    SetVisibleFlag(true);
    Realign();
    Fire([this] {
        if (OnShow)
            OnShow(this);
    });
}

void TForm::WidgetHidden() {
    // Keeps Visible() right when the window was hidden by closing it and not through SetVisible.
    SetVisibleFlag(false);
    Fire([this] {
        if (OnHide)
            OnHide(this);
    });
}

bool TForm::CloseRequested() {
    if (Application->fMainForm == this) {
        Application->Terminate();
        return false;
    }
    return true;
}

void TForm::WidgetActivated() {
    if (Screen->fActiveForm == this || Destroying())
        return;
    // Set at once, so a second activation before the queued call runs does not raise OnActivate
    // twice. The widget is the call's context, so Qt drops the call if the widget is destroyed
    // first.
    Screen->fActiveForm = this;
    // Raised once Qt has finished the activation, so the handler may run message loops.
    QMetaObject::invokeMethod(
        Widget(),
        [this] {
            Fire([this] {
                if (OnActivate)
                    OnActivate(this);
            });
        },
        Qt::QueuedConnection);
}

void TForm::EscapePressed() {
    if (TButton* cancel = FindCancelButton(this))
        cancel->Click();
}

// ---- TApplication ----------------------------------------------------------

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication() {
    // Forms left over at the process's exit can only be freed while Qt still runs.
    if (!QCoreApplication::instance())
        AbandonComponents();
}

void TApplication::Initialize() {
    // Exceptions that leave an event handler end up in HandleException once this has run.
    SetExceptionHandler([this](const std::exception& error) { HandleException(error); });
    QApplication::setQuitOnLastWindowClosed(false);
}

namespace {

// The system's request to end the program (SIGTERM, or SIGINT from a terminal) stands for the
// system's close command of the platform the program comes from: it closes the main form, so
// the program ends the way it does when the user closes the window; a second request ends it
// at once. A signal handler may only write to a pipe; the message loop reads the other end.
class TTerminationRequests {
public:
    explicit TTerminationRequests(std::function<void()> onRequest) {
        // Both ends are non-blocking: the signal handler cannot hang on a full pipe, and the
        // reading loop ends when the pipe is empty. If the pipe cannot be made, the former signal
        // handling stays.
        if (pipe2(fPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        // The write end and the notifier must be in place before the handlers are installed below.
        sWriteEnd = fPipe[1];
        fNotifier = std::make_unique<QSocketNotifier>(fPipe[0], QSocketNotifier::Read);
        QObject::connect(fNotifier.get(), &QSocketNotifier::activated, fNotifier.get(),
                         [this, onRequest] {
                             char bytes[16];
                             while (read(fPipe[0], bytes, sizeof bytes) > 0) {
                             }
                             // A second request, while a message box holds the program,
                             // ends it at once.
                             RestoreFormerHandlers();
                             CallEventHandler(onRequest);
                         });
        struct sigaction action {};
        action.sa_handler = Requested;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, &fFormerTerm);
        sigaction(SIGINT, &action, &fFormerInt);
        fInstalled = true;
    }
    // Undoes the setup in a safe order for the pipe: no handler may write to it and no notifier
    // may watch it by the time its ends are closed.
    ~TTerminationRequests() {
        RestoreFormerHandlers();
        sWriteEnd = -1;
        fNotifier.reset();
        for (int end : fPipe)
            if (end >= 0)
                close(end);
    }
    TTerminationRequests(const TTerminationRequests&) = delete;
    TTerminationRequests& operator=(const TTerminationRequests&) = delete;

private:
    void RestoreFormerHandlers() {
        // Runs both on the first request and in the destructor; the flag makes the second call do
        // nothing.
        if (!fInstalled)
            return;
        sigaction(SIGTERM, &fFormerTerm, nullptr);
        sigaction(SIGINT, &fFormerInt, nullptr);
        fInstalled = false;
    }
    static void Requested(int) {
        const char byte = 1;
        if (sWriteEnd >= 0)
            (void)!write(sWriteEnd, &byte, 1);
    }

    // Static because a signal handler gets no object, so one instance at a time can be in use.
    static inline volatile sig_atomic_t sWriteEnd = -1;
    int fPipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> fNotifier;
    struct sigaction fFormerTerm {};
    struct sigaction fFormerInt {};
    bool fInstalled = false;
};

} // namespace

void TApplication::Run() {
    if (!fMainForm || fTerminated)
        return;
    QApplication::setQuitOnLastWindowClosed(false);
    fMainForm->Show();
    fMainForm->Widget()->activateWindow();
    const TTerminationRequests terminationRequests([this] {
        // The main form may have been freed by the time the request arrives.
        if (fMainForm)
            fMainForm->Close();
    });
    QEventLoop loop;
    fLoop = &loop;
    // OnShow may already have called Terminate while fLoop was still null; without this test the
    // loop would start and miss that request.
    if (!fTerminated)
        loop.exec();
    fLoop = nullptr;
}

void TApplication::Terminate() {
    fTerminated = true;
    // Ends Run's own loop. A nested loop, such as a message box's, has to return before Run can.
    if (fLoop)
        fLoop->quit();
    // Wakes a HandleMessage that is waiting for events, so its caller can look at Terminated().
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->wakeUp();
}

void TApplication::ProcessMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::HandleMessage() {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

QString TApplication::ExeName() const {
    return ParamStr(0);
}

void TApplication::HandleException(const std::exception& error) {
    if (dynamic_cast<const EAbort*>(&error))
        return;
    const QString message = ExceptionMessage(error);
    // Written before the box opens, since MessageDlg returns only after the user has answered.
    ReportToStderr(message);
    MessageDlg(message, mtError, {mbOK}, 0);
}

// ---- TScreen ---------------------------------------------------------------

void TScreen::SetCursor(TCursor cursor) {
    if (cursor == fCursor)
        return;
    // Qt stacks override cursors, so at most one is kept: from crDefault to crHourGlass pushes it,
    // from there to crArrow changes it in place, and back to crDefault pops it.
    const bool overriding = fCursor != crDefault;
    fCursor = cursor;
    if (cursor == crDefault) {
        if (overriding)
            QApplication::restoreOverrideCursor();
        return;
    }
    const QCursor shape(cursor == crHourGlass ? Qt::WaitCursor : Qt::ArrowCursor);
    if (overriding)
        QApplication::changeOverrideCursor(shape);
    else
        QApplication::setOverrideCursor(shape);
}

int TScreen::PixelsPerInch() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Rounds to the nearest whole number, so 95.6 gives 96; without a screen the answer is 96 as
    // well.
    return screen ? int(std::lround(screen->logicalDotsPerInchY())) : 96;
}

QRect TScreen::WorkAreaRect() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the rectangle is empty, which callers that centre or clamp a window have to
    // expect.
    return screen ? screen->availableGeometry() : QRect();
}
