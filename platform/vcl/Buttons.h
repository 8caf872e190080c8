#pragma once
// Speed buttons: small flat-standing buttons with a glyph, which take no focus.

#include "platform/vcl/Controls.h"

#include <QPixmap>

class QToolButton;

class TSpeedButton : public TControl {
public:
    explicit TSpeedButton(TComponent* owner);
    QString Caption() const;
    void SetCaption(const QString& caption);
    QPixmap Glyph() const { return fGlyph; }
    void SetGlyph(const QPixmap& glyph);
    void Click();

    TNotifyEvent OnClick;

private:
    QToolButton* fButton;
    QPixmap fGlyph;
};
