#pragma once
// Progress bars and the status bar.

#include "platform/vcl/Controls.h"

class QLabel;
class QProgressBar;

enum TProgressBarOrientation { pbHorizontal, pbVertical };

// A progress bar keeps its position within its range: a position set beyond the maximum
// becomes the maximum (below the minimum, the minimum), and moving the maximum below the
// position brings the position down with it.
class TProgressBar : public TWinControl {
public:
    explicit TProgressBar(TComponent* owner);

    int Min() const { return fMin; }
    void SetMin(int min);
    int Max() const { return fMax; }
    void SetMax(int max);
    int Position() const { return fPosition; }
    void SetPosition(int position);
    int Step() const { return fStep; }
    void SetStep(int step) { fStep = step; }
    // Advances by Step; past the maximum the bar starts over at the minimum.
    void StepIt();
    // Advances by delta, within the range.
    void StepBy(int delta);

    TProgressBarOrientation Orientation() const { return fOrientation; }
    void SetOrientation(TProgressBarOrientation orientation);

private:
    void Show();
    QProgressBar* fBar;
    int fMin = 0;
    int fMax = 100;
    int fPosition = 0;
    int fStep = 10;
    TProgressBarOrientation fOrientation = pbHorizontal;
};

// A status bar showing one simple text across its whole width.
class TStatusBar : public TWinControl {
public:
    explicit TStatusBar(TComponent* owner);
    bool SimplePanel() const { return fSimplePanel; }
    void SetSimplePanel(bool simple);
    QString SimpleText() const { return fSimpleText; }
    void SetSimpleText(const QString& text);

private:
    QLabel* fText;
    bool fSimplePanel = false;
    QString fSimpleText;
};
