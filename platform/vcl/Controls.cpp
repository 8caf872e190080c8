/*
 * Implements component ownership, the placement of controls and the guarded call of event
 * handlers. An owner frees its components, while a parent lists and lays out the controls shown
 * inside it, so the two links are undone separately. Changes to an aligned control's bounds or
 * visibility lead to the parent's Realign, which places aligned children edge by edge and then
 * moves the unaligned ones by their anchors. Once a component is marked as destroying, Fire and
 * Realign do nothing.
 */
#include "platform/vcl/Controls.h"

#include "platform/crash/CrashHandler.h"

#include <QPalette>

#include <algorithm>

// ---- TComponent ------------------------------------------------------------

TComponent::TComponent(TComponent* owner) : fOwner(owner) {
    if (fOwner)
        fOwner->fComponents.push_back(this);
}

// Owned components go while this object's list is still alive. When the owner itself is doing the
// freeing, fOwner is already null and the owner's list is left alone.
TComponent::~TComponent() {
    MarkDestroying();
    DestroyComponents();
    if (fOwner) {
        auto& siblings = fOwner->fComponents;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

void TComponent::Free() {
    BeforeDestruction();
    delete this;
}

// Frees from the last added to the first. Each component is unlinked before Free, so its
// destructor leaves this list alone; the loop tests the list afresh because a destructor may
// remove others.
void TComponent::DestroyComponents() {
    while (!fComponents.empty()) {
        TComponent* last = fComponents.back();
        fComponents.pop_back();
        last->fOwner = nullptr;
        last->Free();
    }
}

void TComponent::AbandonComponents() {
    for (TComponent* component : fComponents)
        component->fOwner = nullptr;
    fComponents.clear();
}

void TComponent::MarkDestroying() {
    fDestroying = true;
}

// ---- TControl --------------------------------------------------------------

TControl::TControl(TComponent* owner, QWidget* widget)
    : TComponent(owner), fWidget(widget), fFont(widget) {}

TControl::~TControl() {
    MarkDestroying();
    // Takes this control out of the parent's list. The mark set above keeps SetParent from hiding
    // and detaching a widget that is about to be deleted.
    SetParent(nullptr);
    if (fWidget) {
        // No signal of the dying widget may reach a handler of this control.
        QObject::disconnect(fWidget, nullptr, nullptr, nullptr);
        delete fWidget.data();
    }
}

void TControl::SetParent(TWinControl* parent) {
    if (parent == fParent)
        return;
    if (fParent) {
        auto& siblings = fParent->fControls;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
        TWinControl* former = fParent;
        fParent = nullptr;
        if (fWidget && !Destroying()) {
            fWidget->hide();
            fWidget->setParent(nullptr);
        }
        if (fAlign != alNone)
            former->Realign();
    }
    fParent = parent;
    if (!fParent || !fWidget)
        return;
    fParent->fControls.push_back(this);
    fWidget->setParent(fParent->Widget());
    // Qt hides a widget when its parent changes, so visibility is applied after setParent.
    fWidget->setVisible(fVisible);
    NoteAnchorReference();
    if (fAlign != alNone)
        fParent->Realign();
}

int TControl::Left() const {
    return fWidget ? fWidget->geometry().left() : 0;
}

int TControl::Top() const {
    return fWidget ? fWidget->geometry().top() : 0;
}

int TControl::Width() const {
    return fWidget ? fWidget->width() : 0;
}

int TControl::Height() const {
    return fWidget ? fWidget->height() : 0;
}

void TControl::SetBounds(int left, int top, int width, int height) {
    if (!fWidget)
        return;
    fWidget->setGeometry(left, top, std::max(width, 0), std::max(height, 0));
    NoteAnchorReference();
    if (fParent && fAlign != alNone)
        fParent->Realign();
    else
        Resized();
}

// Sets bounds for the layout. Unlike SetBounds it keeps the anchor reference and starts no Realign
// of the parent, which would call back here endlessly.
void TControl::Place(const QRect& bounds) {
    if (!fWidget)
        return;
    fWidget->setGeometry(bounds);
    Resized();
}

void TControl::NoteAnchorReference() {
    if (!fWidget || !fParent || !fParent->Widget())
        return;
    fAnchorBounds = fWidget->geometry();
    fAnchorParentSize = fParent->Widget()->size();
}

// Measures from the noted reference, not the current bounds, so repeated resizes lose nothing.
// With left 10 and width 80 noted in a parent 200 wide, a parent of 250 gives dx 50: left and
// right anchors together widen it to 130, right alone moves left to 60, and left alone changes
// nothing.
void TControl::AnchorTo(const QSize& parentSize) {
    if (!fWidget || !fAnchorParentSize.isValid())
        return;
    const int dx = parentSize.width() - fAnchorParentSize.width();
    const int dy = parentSize.height() - fAnchorParentSize.height();
    QRect bounds = fAnchorBounds;
    if (fAnchors.count(akRight)) {
        if (fAnchors.count(akLeft))
            bounds.setWidth(std::max(bounds.width() + dx, 0));
        else
            bounds.moveLeft(bounds.left() + dx);
    }
    if (fAnchors.count(akBottom)) {
        if (fAnchors.count(akTop))
            bounds.setHeight(std::max(bounds.height() + dy, 0));
        else
            bounds.moveTop(bounds.top() + dy);
    }
    if (bounds != fWidget->geometry())
        Place(bounds);
}

void TControl::SetAlign(TAlign align) {
    if (align == fAlign)
        return;
    fAlign = align;
    if (fAlign == alNone)
        NoteAnchorReference();
    if (fParent)
        fParent->Realign();
}

void TControl::SetAnchors(const TAnchors& anchors) {
    fAnchors = anchors;
    NoteAnchorReference();
}

void TControl::SetVisible(bool visible) {
    fVisible = visible;
    // A widget without a parent would open as a window of its own, so fVisible alone is kept until
    // SetParent applies it.
    if (fWidget && fParent)
        fWidget->setVisible(visible);
    if (fParent && fAlign != alNone)
        fParent->Realign();
}

bool TControl::Enabled() const {
    // Reads the control's own setting; isEnabled would also answer false under a disabled parent.
    return fWidget && !fWidget->testAttribute(Qt::WA_ForceDisabled);
}

void TControl::SetEnabled(bool enabled) {
    if (fWidget)
        fWidget->setEnabled(enabled);
}

bool TControl::Focused() const {
    return fWidget && fWidget->hasFocus();
}

void TControl::SetFocus() {
    if (fWidget)
        fWidget->setFocus(Qt::OtherFocusReason);
}

void TControl::SetColor(TColor color) {
    fColor = color;
    if (!fWidget)
        return;
    QPalette palette = fWidget->palette();
    palette.setColor(fWidget->backgroundRole(), ColorToQColor(color));
    fWidget->setPalette(palette);
    fWidget->setAutoFillBackground(true);
}

void TControl::Fire(const std::function<void()>& handler) {
    if (Destroying() || !handler)
        return;
    CallEventHandler(handler);
}

// ---- TWinControl -----------------------------------------------------------

TWinControl::TWinControl(TComponent* owner, QWidget* widget) : TControl(owner, widget) {}

TWinControl::~TWinControl() {
    // The children's widgets go with this one's; the children themselves stay with their owner.
    for (TControl* child : fControls)
        child->fParent = nullptr;
    fControls.clear();
}

QRect TWinControl::AlignRect() const {
    return QRect(QPoint(0, 0), Widget() ? Widget()->size() : QSize());
}

void TWinControl::Realign() {
    if (Destroying() || !Widget())
        return;
    const QRect area = AlignRect();
    int left = area.left(), top = area.top();
    int right = left + area.width(), bottom = top + area.height();
    // This order settles the corners: top and bottom children take the full width, left and right
    // ones the height between them, and client children what remains. In an area of 200 by 100, a
    // top child 20 high and a left child 50 wide leave the client 150 by 80 at (50, 20).
    for (TAlign align : {alTop, alBottom, alLeft, alRight, alClient}) {
        for (TControl* child : fControls) {
            if (child->fAlign != align || !child->fVisible)
                continue;
            const int width = std::max(right - left, 0), height = std::max(bottom - top, 0);
            switch (align) {
            case alTop:
                child->Place(QRect(left, top, width, child->Height()));
                top += child->Height();
                break;
            case alBottom:
                child->Place(QRect(left, bottom - child->Height(), width, child->Height()));
                bottom -= child->Height();
                break;
            case alLeft:
                child->Place(QRect(left, top, child->Width(), height));
                left += child->Width();
                break;
            case alRight:
                child->Place(QRect(right - child->Width(), top, child->Width(), height));
                right -= child->Width();
                break;
            case alClient:
                child->Place(QRect(left, top, width, height));
                break;
            case alNone:
                break;
            }
        }
    }
    // Unaligned children, hidden ones included, follow the widget's full size, not the area left
    // over above.
    for (TControl* child : fControls)
        if (child->fAlign == alNone)
            child->AnchorTo(Widget()->size());
}
