#pragma once
// Labels, edit boxes, push buttons and group boxes.

#include "platform/vcl/Controls.h"

class QLabel;
class QLineEdit;
class QPushButton;

enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

// The text shown for a caption: "&&" shows one "&", a single "&" only marks the access key.
QString StripAccelChars(const QString& caption);

class TLabel : public TControl {
public:
    explicit TLabel(TComponent* owner);
    QString Caption() const { return fCaption; }
    // The label takes the size of its text.
    void SetCaption(const QString& caption);

private:
    QLabel* fLabel;
    QString fCaption;
};

class TEdit : public TWinControl {
public:
    explicit TEdit(TComponent* owner);
    QString Text() const;
    void SetText(const QString& text);

private:
    QLineEdit* fEdit;
};

class TButton : public TWinControl {
public:
    explicit TButton(TComponent* owner);
    QString Caption() const;
    void SetCaption(const QString& caption);
    // The cancel button of its form: the Escape key clicks it.
    bool Cancel() const { return fCancel; }
    void SetCancel(bool cancel) { fCancel = cancel; }
    // Runs OnClick, as a click with the mouse does.
    void Click();

    TNotifyEvent OnClick;

private:
    QPushButton* fButton;
    bool fCancel = false;
};

// An etched frame with its caption set into the top line.
class TGroupBox : public TWinControl {
public:
    explicit TGroupBox(TComponent* owner);
    QString Caption() const { return fCaption; }
    void SetCaption(const QString& caption);
    // Below the caption, inside the frame.
    QRect AlignRect() const override;

private:
    QString fCaption;
};
