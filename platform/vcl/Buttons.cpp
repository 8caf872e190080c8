/*
 * Wraps a QToolButton: its clicked signal leads to Click, which runs OnClick through Fire, so a
 * click from code and one from the user take the same path.
 */
#include "platform/vcl/Buttons.h"

#include <QIcon>
#include <QToolButton>

TSpeedButton::TSpeedButton(TComponent* owner)
    : TControl(owner, new QToolButton), fButton(static_cast<QToolButton*>(Widget())) {
    fButton->setFocusPolicy(Qt::NoFocus);
    fButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    QObject::connect(fButton, &QToolButton::clicked, fButton, [this] { Click(); });
    SetBounds(0, 0, 23, 22);
}

QString TSpeedButton::Caption() const {
    return fButton->text();
}

void TSpeedButton::SetCaption(const QString& caption) {
    fButton->setText(caption);
    // An icon-only button would hide the text, so a caption switches the style and an empty one
    // switches it back.
    fButton->setToolButtonStyle(caption.isEmpty() ? Qt::ToolButtonIconOnly
                                                  : Qt::ToolButtonTextBesideIcon);
}

void TSpeedButton::SetGlyph(const QPixmap& glyph) {
    fGlyph = glyph;
    fButton->setIcon(QIcon(glyph));
    fButton->setIconSize(glyph.size());
}

void TSpeedButton::Click() {
    Fire([this] {
        if (OnClick)
            OnClick(this);
    });
}
