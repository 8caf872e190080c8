#pragma once
// Colours, fonts and the canvas that measures text in a control's font.

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <set>

// A colour value: red in the low byte, then green, then blue; a negative value names a system
// colour by the index in its low byte.
using TColor = int32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor SystemColor(int index) {
    return TColor(0x80000000u | uint32_t(index));
}
inline constexpr TColor clWindow = SystemColor(5);
inline constexpr TColor clWindowText = SystemColor(8);
inline constexpr TColor clBtnFace = SystemColor(15);
inline constexpr TColor clBtnShadow = SystemColor(16);
inline constexpr TColor clBtnText = SystemColor(18);
inline constexpr TColor clBtnHighlight = SystemColor(20);

// The colour as shown; system colours come from the application's palette.
QColor ColorToQColor(TColor color);

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = std::set<TFontStyle>;

// The font of one control. Reading gives the font the control shows (inherited from its parent
// until it is changed); every change applies to the control at once.
class TFont {
public:
    explicit TFont(QWidget* widget) : fWidget(widget) {}

    QString Name() const;
    void SetName(const QString& name);
    // Character height in pixels, negative as the class library writes it (-11 = 11 pixels).
    int Height() const;
    void SetHeight(int height);
    TFontStyles Style() const;
    void SetStyle(const TFontStyles& style);

    QFont Font() const;

private:
    void Apply(const QFont& font);
    QPointer<QWidget> fWidget;
};

// The first `length` characters of `text` (all of it when shorter), never cutting a surrogate
// pair in two.
QString ShownPart(const QString& text, qsizetype length);

// Text measures in a control's font. A control that shows at most `shownLength` characters of a
// text measures only those (a negative length: the whole text).
class TCanvas {
public:
    explicit TCanvas(QWidget* widget, qsizetype shownLength = -1)
        : fWidget(widget), fShownLength(shownLength) {}
    int TextWidth(const QString& text) const;
    int TextHeight(const QString& text) const;

private:
    QPointer<QWidget> fWidget;
    qsizetype fShownLength;
};
