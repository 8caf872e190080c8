#pragma once
// Forms, the application object with its message loop, and the screen.

#include "platform/vcl/Controls.h"

#include <QRect>
#include <QString>

#include <exception>

class QEventLoop;
class QWidget;

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

// A top-level window. Its size is its client size: the frame is the window manager's.
class TForm : public TWinControl {
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;

    QString Caption() const;
    void SetCaption(const QString& caption);
    int ClientWidth() const { return Width(); }
    void SetClientWidth(int width) { SetBounds(Left(), Top(), width, Height()); }
    int ClientHeight() const { return Height(); }
    void SetClientHeight(int height) { SetBounds(Left(), Top(), Width(), height); }
    // Left and top place the window's frame on the screen; width and height are the client's.
    void SetBounds(int left, int top, int width, int height) override;
    TFormBorderStyle BorderStyle() const { return fBorderStyle; }
    void SetBorderStyle(TFormBorderStyle style);

    void SetVisible(bool visible) override;
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Closing the main form ends the application's message loop (the form stays as it is
    // until it is freed); any other form is hidden.
    void Close();
    // The application's active form: the one that was activated last.
    bool Active() const;

    // Runs OnCreate; the application does so once the form is built (CreateForm).
    void DoCreate();

    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;
    // Raised when the form becomes the application's active form. Focus coming back from a
    // message box or from another program does not change the active form, so raises nothing.
    TNotifyEvent OnActivate;
    TNotifyEvent OnHide;
    TNotifyEvent OnDestroy;

protected:
    // Runs OnDestroy while the whole form still stands.
    void BeforeDestruction() override;

private:
    friend class FormWidget;
    void WidgetShown();
    void WidgetHidden();
    bool CloseRequested();
    void WidgetActivated();
    void EscapePressed();
    void ApplyBorderStyle();

    TFormBorderStyle fBorderStyle = bsSizeable;
    bool fDestroyed = false;
};

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    // Registers HandleException as the handler of every exception that leaves an event
    // handler; the message loop ends only through Terminate.
    void Initialize();
    bool MainFormOnTaskBar() const { return fMainFormOnTaskBar; }
    void SetMainFormOnTaskBar(bool value) { fMainFormOnTaskBar = value; }

    // Creates a form owned by the application and runs its OnCreate; the first form created
    // becomes the main form.
    template <class TFormClass> void CreateForm(TFormClass*& reference) {
        auto* form = new TFormClass(this);
        reference = form;
        form->DoCreate();
        if (!fMainForm)
            fMainForm = form;
    }
    TForm* MainForm() const { return fMainForm; }

    // Shows the main form and runs the message loop until Terminate. Does nothing when the
    // application is already terminated or has no main form. Meanwhile the system's request to
    // end the program (SIGTERM or SIGINT) closes the main form, as the system's close command
    // does.
    void Run();
    void Terminate();
    bool Terminated() const { return fTerminated; }
    // One pass over the pending events; does not wait.
    void ProcessMessages();
    // Waits for the next event, then handles every pending one.
    void HandleMessage();

    // The running program's full path.
    QString ExeName() const;

    // An error box with the message (an EAbort stays silent) and a line on stderr.
    void HandleException(const std::exception& error);

private:
    friend class TForm;
    TForm* fMainForm = nullptr;
    QEventLoop* fLoop = nullptr;
    bool fTerminated = false;
    bool fMainFormOnTaskBar = false;
};

class TScreen {
public:
    // The cursor shown over every window of the application.
    TCursor Cursor() const { return fCursor; }
    void SetCursor(TCursor cursor);
    TForm* ActiveForm() const { return fActiveForm; }
    int PixelsPerInch() const;
    // The primary screen's area without panels and docks.
    QRect WorkAreaRect() const;

private:
    friend class TForm;
    TCursor fCursor = crDefault;
    TForm* fActiveForm = nullptr;
};

extern TApplication* Application;
extern TScreen* Screen;
