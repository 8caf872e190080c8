/*
 * Declares a container whose bevels and border narrow the area its aligned children share.
 */
#pragma once
// Panels with their bevels.

#include "platform/vcl/Controls.h"

enum TBevelCut { bvNone, bvLowered, bvRaised };

class TPanel : public TWinControl {
public:
    explicit TPanel(TComponent* owner);

    TBevelCut BevelOuter() const { return fOuter; }
    void SetBevelOuter(TBevelCut bevel);
    TBevelCut BevelInner() const { return fInner; }
    void SetBevelInner(TBevelCut bevel);
    int BevelWidth() const { return fBevelWidth; }
    void SetBevelWidth(int width);
    int BorderWidth() const { return fBorderWidth; }
    void SetBorderWidth(int width);

    // Inside the bevels and the border.
    QRect AlignRect() const override;

private:
    // Must follow every change to the fields below, because the widget paints from its own copies.
    void Changed();
    TBevelCut fOuter = bvRaised;
    TBevelCut fInner = bvNone;
    // Counts once for each bevel that is not bvNone.
    int fBevelWidth = 1;
    int fBorderWidth = 0;
};
