#include "platform/vcl/StdCtrls.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

QString StripAccelChars(const QString& caption) {
    QString shown;
    shown.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] != u'&') {
            shown += caption[i];
        } else if (i + 1 < caption.size() && caption[i + 1] == u'&') {
            shown += u'&';
            ++i;
        }
    }
    return shown;
}

// ---- TLabel ----------------------------------------------------------------

TLabel::TLabel(TComponent* owner)
    : TControl(owner, new QLabel), fLabel(static_cast<QLabel*>(Widget())) {
    fLabel->setTextFormat(Qt::PlainText);
    fLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TLabel::SetCaption(const QString& caption) {
    fCaption = caption;
    fLabel->setText(StripAccelChars(caption));
    const QSize size = QFontMetrics(fLabel->font()).size(Qt::TextSingleLine, fLabel->text());
    SetBounds(Left(), Top(), size.width(), size.height());
}

// ---- TEdit -----------------------------------------------------------------

TEdit::TEdit(TComponent* owner)
    : TWinControl(owner, new QLineEdit), fEdit(static_cast<QLineEdit*>(Widget())) {
    SetBounds(0, 0, 121, 21);
}

QString TEdit::Text() const {
    return fEdit->text();
}

void TEdit::SetText(const QString& text) {
    fEdit->setText(text);
    fEdit->setCursorPosition(0);
}

// ---- TButton ---------------------------------------------------------------

TButton::TButton(TComponent* owner)
    : TWinControl(owner, new QPushButton), fButton(static_cast<QPushButton*>(Widget())) {
    fButton->setAutoDefault(false);
    QObject::connect(fButton, &QPushButton::clicked, fButton, [this] { Click(); });
    SetBounds(0, 0, 75, 25);
}

QString TButton::Caption() const {
    return fButton->text();
}

void TButton::SetCaption(const QString& caption) {
    fButton->setText(caption);
}

void TButton::Click() {
    Fire([this] {
        if (OnClick)
            OnClick(this);
    });
}

// ---- TGroupBox -------------------------------------------------------------

TGroupBox::TGroupBox(TComponent* owner)
    : TWinControl(owner, new QGroupBox), fBox(static_cast<QGroupBox*>(Widget())) {
    SetBounds(0, 0, 185, 105);
}

QString TGroupBox::Caption() const {
    return fBox->title();
}

void TGroupBox::SetCaption(const QString& caption) {
    fBox->setTitle(caption);
}

QRect TGroupBox::AlignRect() const {
    const int captionHeight = QFontMetrics(fBox->font()).height();
    QRect area(QPoint(0, 0), fBox->size());
    area.setTop(captionHeight);
    return area.adjusted(2, 2, -2, -2);
}
