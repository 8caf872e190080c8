/*
 * Paints a panel's frame and keeps the same space free of aligned children. TPanel holds the
 * settings; its bevel and border setters end in Changed, which copies the values to the widget,
 * asks for a repaint and realigns the children. paintEvent and AlignRect work out the inset
 * separately, so a change to one must be matched in the other.
 */
#include "platform/vcl/ExtCtrls.h"

#include <QPainter>
#include <QWidget>

namespace {

// Draws the bevels of its panel: the outer one at the edge, the inner one inside the border.
class PanelWidget : public QWidget {
public:
    TBevelCut outer = bvRaised;
    TBevelCut inner = bvNone;
    int bevelWidth = 1;
    int borderWidth = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QRect frame = rect();
        if (outer != bvNone) {
            DrawBevel(painter, frame, outer);
            frame = frame.adjusted(bevelWidth, bevelWidth, -bevelWidth, -bevelWidth);
        }
        frame = frame.adjusted(borderWidth, borderWidth, -borderWidth, -borderWidth);
        if (inner != bvNone)
            DrawBevel(painter, frame, inner);
    }

private:
    // Takes the frame by value, so shrinking it by a pixel a round leaves the caller's rectangle
    // alone. The loop stops early once the frame is too small for another ring.
    void DrawBevel(QPainter& painter, QRect frame, TBevelCut cut) const {
        const QColor shadow = ColorToQColor(clBtnShadow);
        const QColor light = ColorToQColor(clBtnHighlight);
        const QColor& topLeft = cut == bvLowered ? shadow : light;
        const QColor& bottomRight = cut == bvLowered ? light : shadow;
        for (int i = 0; i < bevelWidth && frame.width() > 1 && frame.height() > 1; ++i) {
            painter.setPen(topLeft);
            painter.drawLine(frame.topLeft(), frame.topRight());
            painter.drawLine(frame.topLeft(), frame.bottomLeft());
            // Drawn second, so the shared top-right and bottom-left corners take this colour.
            painter.setPen(bottomRight);
            painter.drawLine(frame.bottomLeft(), frame.bottomRight());
            painter.drawLine(frame.topRight(), frame.bottomRight());
            frame = frame.adjusted(1, 1, -1, -1);
        }
    }
};

} // namespace

// PanelWidget starts with the same defaults as the panel's fields, so Changed need not run here.
TPanel::TPanel(TComponent* owner) : TWinControl(owner, new PanelWidget) {
    SetColor(clBtnFace);
    SetBounds(0, 0, 185, 41);
}

void TPanel::Changed() {
    auto* panel = static_cast<PanelWidget*>(Widget());
    panel->outer = fOuter;
    panel->inner = fInner;
    panel->bevelWidth = fBevelWidth;
    panel->borderWidth = fBorderWidth;
    panel->update();
    Realign();
}

void TPanel::SetBevelOuter(TBevelCut bevel) {
    fOuter = bevel;
    Changed();
}

void TPanel::SetBevelInner(TBevelCut bevel) {
    fInner = bevel;
    Changed();
}

void TPanel::SetBevelWidth(int width) {
    fBevelWidth = width;
    Changed();
}

void TPanel::SetBorderWidth(int width) {
    fBorderWidth = width;
    Changed();
}

// With both bevels on, a bevel width of 2 and a border of 3, the inset is 3 + 2 + 2 = 7 pixels a
// side, which is where the inner bevel ends.
QRect TPanel::AlignRect() const {
    int inset = fBorderWidth;
    if (fOuter != bvNone)
        inset += fBevelWidth;
    if (fInner != bvNone)
        inset += fBevelWidth;
    return TWinControl::AlignRect().adjusted(inset, inset, -inset, -inset);
}
