/*
 * Wraps Qt's progress bar and status bar. The progress bar keeps its own range and position, which
 * the setters adjust before Show copies them to the widget, so that fMin <= fPosition <= fMax
 * holds. The status bar's label stays hidden until SetSimplePanel turns it on.
 */
#include "platform/vcl/ComCtrls.h"

#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>

#include <algorithm>
#include <limits>

// ---- TProgressBar ----------------------------------------------------------

TProgressBar::TProgressBar(TComponent* owner)
    : TWinControl(owner, new QProgressBar), fBar(static_cast<QProgressBar*>(Widget())) {
    fBar->setTextVisible(false);
    SetBounds(0, 0, 150, 16);
    Show();
}

void TProgressBar::Show() {
    // Qt shows an empty range as a "busy" animation; an empty range here is just an empty bar.
    if (fMax <= fMin) {
        // Value 0 in the range 0 to 1 draws empty, while fMin, fMax and fPosition keep their real
        // values.
        fBar->setRange(0, 1);
        fBar->setValue(0);
        return;
    }
    fBar->setRange(fMin, fMax);
    fBar->setValue(fPosition);
}

void TProgressBar::SetMin(int min) {
    fMin = min;
    // The maximum must rise before the clamp, which needs fMin <= fMax. From 0 to 100 at 30,
    // SetMin(120) gives 120 for all three.
    fMax = std::max(fMax, fMin);
    fPosition = std::clamp(fPosition, fMin, fMax);
    Show();
}

void TProgressBar::SetMax(int max) {
    fMax = max;
    fMin = std::min(fMin, fMax);
    fPosition = std::clamp(fPosition, fMin, fMax);
    Show();
}

void TProgressBar::SetPosition(int position) {
    fPosition = std::clamp(position, fMin, fMax);
    Show();
}

void TProgressBar::StepIt() {
    // The 64-bit sum cannot overflow. With maximum 100 and step 10, position 95 starts over, while
    // 90 lands on 100 and stays there.
    const int64_t next = int64_t(fPosition) + fStep;
    SetPosition(next > fMax ? fMin : int(next));
}

void TProgressBar::StepBy(int delta) {
    // Held to the range of int first, so the conversion below keeps the value; SetPosition then
    // applies the bar's own range.
    const int64_t next =
        std::clamp<int64_t>(int64_t(fPosition) + delta, std::numeric_limits<int>::min(),
                            std::numeric_limits<int>::max());
    SetPosition(int(next));
}

void TProgressBar::SetOrientation(TProgressBarOrientation orientation) {
    fOrientation = orientation;
    fBar->setOrientation(orientation == pbVertical ? Qt::Vertical : Qt::Horizontal);
}

// ---- TStatusBar ------------------------------------------------------------

TStatusBar::TStatusBar(TComponent* owner) : TWinControl(owner, new QStatusBar) {
    auto* bar = static_cast<QStatusBar*>(Widget());
    fText = new QLabel;
    fText->setTextFormat(Qt::PlainText);
    bar->addWidget(fText, 1);
    fText->setVisible(false);
    SetBounds(0, 0, 200, 19);
}

void TStatusBar::SetSimplePanel(bool simple) {
    fSimplePanel = simple;
    fText->setVisible(simple);
}

void TStatusBar::SetSimpleText(const QString& text) {
    fSimpleText = text;
    fText->setText(text);
}
