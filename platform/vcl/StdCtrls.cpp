/*
 * Wraps Qt widgets as labels, edit boxes, buttons and group boxes; each constructor creates the
 * widget and hands it to the base class. Labels and group boxes keep the caption as given and show
 * a stripped copy, while a button leaves the "&" marks to Qt. Mouse clicks and direct calls of
 * Click() take the same path to OnClick.
 */
#include "platform/vcl/StdCtrls.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

// "S&ave && E&xit" becomes "Save & Exit"; a lone "&" at the end is dropped too.
QString StripAccelChars(const QString& caption) {
    QString shown;
    shown.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] != u'&') {
            shown += caption[i];
        } else if (i + 1 < caption.size() && caption[i + 1] == u'&') {
            shown += u'&';
            // Skips the second "&" of the pair, so that "&&&&" gives "&&".
            ++i;
        }
    }
    return shown;
}

// ---- TLabel ----------------------------------------------------------------

TLabel::TLabel(TComponent* owner)
    : TControl(owner, new QLabel), fLabel(static_cast<QLabel*>(Widget())) {
    // By default QLabel guesses the format, and a caption that looks like HTML would be shown as
    // rich text.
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
    // setText leaves the cursor at the end, which would scroll a long text's start out of view.
    fEdit->setCursorPosition(0);
}

// ---- TButton ---------------------------------------------------------------

TButton::TButton(TComponent* owner)
    : TWinControl(owner, new QPushButton), fButton(static_cast<QPushButton*>(Widget())) {
    // In a dialog, Qt would otherwise let Enter press this button without it being made the
    // default.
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

namespace {

class GroupBoxWidget : public QWidget {
public:
    QString title;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QFontMetrics metrics(font());
        const int frameTop = metrics.height() / 2;
        // A one-pixel pen draws one pixel beyond a rectangle's width and height, hence the
        // subtractions. At 185 x 105 with a 16-pixel line, the dark outline covers x 0 to 183 and
        // y 8 to 103, the light one x 1 to 184 and y 9 to 104.
        const QRect frame(0, frameTop, width() - 1, height() - frameTop - 1);
        painter.setPen(ColorToQColor(clBtnShadow));
        painter.drawRect(frame.adjusted(0, 0, -1, -1));
        painter.setPen(ColorToQColor(clBtnHighlight));
        painter.drawRect(frame.adjusted(1, 1, 0, 0));
        if (title.isEmpty())
            return;
        const QRect text(8, 0, metrics.horizontalAdvance(title) + 2, metrics.height());
        // Covers the frame's top line behind the title, so it must come after both outlines and
        // before the text.
        painter.fillRect(text, palette().color(backgroundRole()));
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(text.adjusted(1, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, title);
    }
};

} // namespace

TGroupBox::TGroupBox(TComponent* owner) : TWinControl(owner, new GroupBoxWidget) {
    SetBounds(0, 0, 185, 105);
}

void TGroupBox::SetCaption(const QString& caption) {
    fCaption = caption;
    auto* box = static_cast<GroupBoxWidget*>(Widget());
    box->title = StripAccelChars(caption);
    // The title is a plain member, so nothing repaints until asked.
    box->update();
}

QRect TGroupBox::AlignRect() const {
    const int captionHeight = QFontMetrics(Widget()->font()).height();
    QRect area(QPoint(0, 0), Widget()->size());
    // Moves only the top edge; the bottom stays. At 185 x 105 with a 16-pixel line, the result is
    // 181 x 85 at (2, 18).
    area.setTop(captionHeight);
    return area.adjusted(2, 2, -2, -2);
}
