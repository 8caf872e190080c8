#pragma once
// The class library's component and control classes: ownership, parents, placement with the
// Align engine and anchors, and the handler boundary for every event a control raises.

#include "platform/rtl/Classes.h"
#include "platform/vcl/Graphics.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <set>
#include <vector>

class TWinControl;

// ---- components ------------------------------------------------------------

// A component frees the components it owns, in the reverse order of their creation.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;

    TComponent* Owner() const { return fOwner; }
    int ComponentCount() const { return int(fComponents.size()); }
    TComponent* Components(int index) const { return fComponents.at(size_t(index)); }
    const QString& Name() const { return fName; }
    void SetName(const QString& name) { fName = name; }

    // Runs the work that must see the whole object (BeforeDestruction), then deletes it.
    void Free();
    // Frees every owned component, the last created first.
    void DestroyComponents();
    // Set once the component is being freed: it raises no more events.
    bool Destroying() const { return fDestroying; }

    int Tag = 0;

protected:
    virtual void BeforeDestruction() {}
    void MarkDestroying();
    // Lets go of the owned components without freeing them.
    void AbandonComponents();

private:
    TComponent* fOwner = nullptr;
    std::vector<TComponent*> fComponents;
    QString fName;
    bool fDestroying = false;
};

// ---- controls --------------------------------------------------------------

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TAnchorKind { akLeft, akTop, akRight, akBottom };
using TAnchors = std::set<TAnchorKind>;

// The mouse cursors of the screen.
enum TCursor { crDefault = 0, crArrow = -2, crHourGlass = -11 };

// A visible control standing on one Qt widget, which it owns.
class TControl : public TComponent {
public:
    ~TControl() override;

    QWidget* Widget() const { return fWidget; }
    TWinControl* Parent() const { return fParent; }
    // Places the control inside the parent (or takes it out with nullptr).
    void SetParent(TWinControl* parent);

    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    // Explicit placement: also the new reference for the anchors.
    virtual void SetBounds(int left, int top, int width, int height);
    void SetLeft(int left) { SetBounds(left, Top(), Width(), Height()); }
    void SetTop(int top) { SetBounds(Left(), top, Width(), Height()); }
    void SetWidth(int width) { SetBounds(Left(), Top(), width, Height()); }
    void SetHeight(int height) { SetBounds(Left(), Top(), Width(), height); }

    TAlign Align() const { return fAlign; }
    void SetAlign(TAlign align);
    // akLeft and akTop by default; akRight without akLeft keeps the distance to the parent's
    // right edge, both together stretch the control with the parent (the same downwards).
    const TAnchors& Anchors() const { return fAnchors; }
    void SetAnchors(const TAnchors& anchors);

    bool Visible() const { return fVisible; }
    virtual void SetVisible(bool visible);
    bool Enabled() const;
    void SetEnabled(bool enabled);
    bool Focused() const;
    void SetFocus();

    TColor Color() const { return fColor; }
    void SetColor(TColor color);
    TFont* Font() { return &fFont; }

protected:
    TControl(TComponent* owner, QWidget* widget);

    // Runs an event handler through the handler boundary, unless the control is being freed.
    void Fire(const std::function<void()>& handler);
    // The control's size changed: a container places its children again.
    virtual void Resized() {}
    void SetVisibleFlag(bool visible) { fVisible = visible; }

private:
    friend class TWinControl;
    // Placement by the parent's Align engine or anchors, which keeps the anchor reference.
    void Place(const QRect& bounds);
    void NoteAnchorReference();
    void AnchorTo(const QSize& parentSize);

    QPointer<QWidget> fWidget;
    TWinControl* fParent = nullptr;
    TAlign fAlign = alNone;
    TAnchors fAnchors{akLeft, akTop};
    bool fVisible = true;
    TColor fColor = clBtnFace;
    TFont fFont;
    // The bounds and the parent's size at the last explicit placement.
    QRect fAnchorBounds;
    QSize fAnchorParentSize;
};

// A control that holds other controls and places its aligned children.
class TWinControl : public TControl {
public:
    ~TWinControl() override;

    int ControlCount() const { return int(fControls.size()); }
    TControl* Controls(int index) const { return fControls.at(size_t(index)); }

    // The area that the aligned children share, in the control's own coordinates.
    virtual QRect AlignRect() const;
    // Places the aligned children, in the order top, bottom, left, right, client and within
    // each in their creation order, then moves the anchored ones.
    void Realign();

protected:
    TWinControl(TComponent* owner, QWidget* widget);
    void Resized() override { Realign(); }

private:
    friend class TControl;
    std::vector<TControl*> fControls;
};
