/*
 * Maps colour values to Qt colours, reads and changes a widget's font, and measures text in that
 * font. TFont stores no font: each setter copies the current one, changes its own property and
 * applies the copy, so the other properties carry over. Without a live widget, reads and TCanvas
 * use the application's font, and changes are dropped.
 */
#include "platform/vcl/Graphics.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPalette>

QColor ColorToQColor(TColor color) {
    // Non-negative values carry their own channels: 0xFF8040 gives red 64, green 128, blue 255.
    if (color >= 0)
        return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    const QPalette palette = QApplication::palette();
    switch (color) {
    case clWindow:
        return palette.color(QPalette::Base);
    case clWindowText:
        return palette.color(QPalette::Text);
    case clBtnShadow:
        return palette.color(QPalette::Dark);
    case clBtnText:
        return palette.color(QPalette::ButtonText);
    case clBtnHighlight:
        return palette.color(QPalette::Light);
    // A system colour without a case of its own also gets the button face colour.
    case clBtnFace:
    default:
        return palette.color(QPalette::Button);
    }
}

// ---- TFont -----------------------------------------------------------------

QFont TFont::Font() const {
    return fWidget ? fWidget->font() : QApplication::font();
}

void TFont::Apply(const QFont& font) {
    if (fWidget)
        fWidget->setFont(font);
}

QString TFont::Name() const {
    return Font().family();
}

void TFont::SetName(const QString& name) {
    // A family the system lacks falls back to the system's sans-serif font.
    QFont font = Font();
    font.setFamilies({name, QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()});
    font.setStyleHint(QFont::SansSerif);
    Apply(font);
}

int TFont::Height() const {
    const QFont font = Font();
    // Qt reports -1 for a font sized in points; the line height then stands in for the pixel size.
    if (font.pixelSize() > 0)
        return -font.pixelSize();
    return -QFontMetrics(font).height();
}

void TFont::SetHeight(int height) {
    QFont font = Font();
    // The sign is dropped: -11 and 11 both set 11 pixels, and Height() then returns -11.
    font.setPixelSize(height < 0 ? -height : height);
    Apply(font);
}

TFontStyles TFont::Style() const {
    const QFont font = Font();
    TFontStyles style;
    if (font.bold())
        style.insert(fsBold);
    if (font.italic())
        style.insert(fsItalic);
    if (font.underline())
        style.insert(fsUnderline);
    if (font.strikeOut())
        style.insert(fsStrikeOut);
    return style;
}

void TFont::SetStyle(const TFontStyles& style) {
    QFont font = Font();
    font.setBold(style.count(fsBold) != 0);
    font.setItalic(style.count(fsItalic) != 0);
    font.setUnderline(style.count(fsUnderline) != 0);
    font.setStrikeOut(style.count(fsStrikeOut) != 0);
    Apply(font);
}

// ---- TCanvas ---------------------------------------------------------------

QString ShownPart(const QString& text, qsizetype length) {
    if (length < 0 || text.size() <= length)
        return text;
    // The check above guarantees that text[length] exists. With length 500 and a pair at indexes
    // 499 and 500, the cut moves to 499 and the pair is left out whole.
    if (length > 0 && text[length - 1].isHighSurrogate() && text[length].isLowSurrogate())
        --length;
    return text.left(length);
}

int TCanvas::TextWidth(const QString& text) const {
    const QFont font = fWidget ? fWidget->font() : QApplication::font();
    return QFontMetrics(font).horizontalAdvance(ShownPart(text, fShownLength));
}

int TCanvas::TextHeight(const QString& text) const {
    // The line height of the font, whatever the text: what a cell or an item needs.
    (void)text;
    const QFont font = fWidget ? fWidget->font() : QApplication::font();
    return QFontMetrics(font).height();
}
