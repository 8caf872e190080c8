/*
 * Builds the update checker's window in code: the constructor sets the frame and font, creates the
 * controls, then attaches the form's life-cycle handlers. Events reach the form's methods through
 * lambdas that capture the form, so they are valid only while it exists. The handlers do their
 * work elsewhere; here only positions, starting states and connections are fixed.
 */
#include "app/pelloran_version_checkerU_new.h"

#include <QApplication>
#include <QPixmap>
#include <QStyle>

namespace {

// The small open-folder glyph of the two browse buttons.
QPixmap OpenFolderGlyph() {
    // Needs a living QApplication, since the icon comes from its current style; 14 by 14 leaves a
    // margin inside the 23 by 22 buttons.
    return QApplication::style()->standardIcon(QStyle::SP_DirOpenIcon).pixmap(14, 14);
}

} // namespace

// The form is passed as owner whatever the parent is; the parent only decides where the control
// sits.
template <class TControlClass> TControlClass* TFormPLVersionChecker::Make(TWinControl* parent) {
    auto* control = new TControlClass(this);
    control->SetParent(parent);
    return control;
}

TFormPLVersionChecker::TFormPLVersionChecker(TComponent* owner) : TForm(owner) {
    SetCaption(QStringLiteral(
        "Pelloran Tools Update Checker. Email if you want automatic update notification."));
    SetBorderStyle(bsSizeToolWin);
    SetBounds(426, 216, 597, 448);
    SetColor(clBtnFace);
    // Pixel sizes throughout, at every screen resolution: the layout is never scaled.
    Font()->SetName(QStringLiteral("MS Sans Serif"));
    // A negative height measures the characters without their internal leading, in pixels: 11 is
    // about 8 points at 96 dpi (8 * 96 / 72 = 10.7).
    Font()->SetHeight(-11);
    CreateControls();

    // Attached after CreateControls because FormCreate writes into the edits and the status bar at
    // once. FormActivate then starts Connect without a click.
    OnCreate = [this](TObject* sender) { FormCreate(sender); };
    OnShow = [this](TObject* sender) { FormShow(sender); };
    OnActivate = [this](TObject* sender) { FormActivate(sender); };
    OnHide = [this](TObject* sender) { FormHide(sender); };
    OnDestroy = [this](TObject* sender) { FormDestroy(sender); };
}

// Each parent must exist before its children, as Make uses the parent pointer immediately.
void TFormPLVersionChecker::CreateControls() {
    StringGrid1 = Make<TStringGrid>(this);
    StringGrid1->SetAlign(alClient);
    // A starting size only: after Connect the row count is the listed files plus a header row, so
    // 2,000 files give 2,001 rows.
    StringGrid1->SetColCount(10);
    StringGrid1->SetRowCount(10);
    StringGrid1->SetDefaultRowHeight(20);
    StringGrid1->SetOptions(
        {goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect, goColSizing});
    // canSelect is passed by reference so that the handler's answer gets back to the grid.
    StringGrid1->OnSelectCell = [this](TObject* sender, int col, int row, bool& canSelect) {
        StringGrid1SelectCell(sender, col, row, canSelect);
    };

    PanelMain = Make<TPanel>(this);
    // This height is fixed, so enlarging the window gives the extra height to the grid.
    PanelMain->SetHeight(230);
    PanelMain->SetAlign(alBottom);
    PanelMain->SetBevelOuter(bvLowered);

    GroupBoxMain = Make<TGroupBox>(PanelMain);
    GroupBoxMain->SetWidth(248);
    GroupBoxMain->SetAlign(alLeft);
    // The doubled ampersand shows as one; a single one would mark a shortcut letter.
    GroupBoxMain->SetCaption(QStringLiteral("Download Folders && Settings"));

    Label3 = Make<TLabel>(GroupBoxMain);
    Label3->SetBounds(12, 16, 0, 0);
    Label3->SetCaption(QStringLiteral("program"));
    EditFolderPelloran = Make<TEdit>(GroupBoxMain);
    EditFolderPelloran->SetBounds(11, 32, 200, 21);
    SpeedButtonProgs = Make<TSpeedButton>(GroupBoxMain);
    SpeedButtonProgs->SetBounds(217, 32, 23, 22);
    SpeedButtonProgs->SetGlyph(OpenFolderGlyph());
    // Both browse buttons share this handler, and sender is all it receives to tell them apart.
    SpeedButtonProgs->OnClick = [this](TObject* sender) { ButtonBrowseClick(sender); };

    Label4 = Make<TLabel>(GroupBoxMain);
    Label4->SetBounds(12, 69, 0, 0);
    Label4->SetCaption(QStringLiteral("other"));
    EditFolderDocsPL = Make<TEdit>(GroupBoxMain);
    EditFolderDocsPL->SetBounds(12, 86, 199, 21);
    SpeedButtonNonProg = Make<TSpeedButton>(GroupBoxMain);
    SpeedButtonNonProg->SetBounds(215, 87, 23, 22);
    SpeedButtonNonProg->SetGlyph(OpenFolderGlyph());
    SpeedButtonNonProg->OnClick = [this](TObject* sender) { ButtonBrowseClick(sender); };

    GroupBoxCache = Make<TGroupBox>(GroupBoxMain);
    GroupBoxCache->SetHeight(70);
    GroupBoxCache->SetAlign(alBottom);
    GroupBoxCache->SetCaption(QStringLiteral("Cache"));
    Label1 = Make<TLabel>(GroupBoxCache);
    Label1->SetBounds(20, 20, 0, 0);
    Label1->SetCaption(QStringLiteral("proxy server"));
    EditProxy = Make<TEdit>(GroupBoxCache);
    EditProxy->SetBounds(99, 16, 121, 21);
    Label2 = Make<TLabel>(GroupBoxCache);
    Label2->SetBounds(20, 46, 0, 0);
    Label2->SetCaption(QStringLiteral("port"));
    EditProxyPort = Make<TEdit>(GroupBoxCache);
    EditProxyPort->SetBounds(99, 42, 121, 21);
    // Holds only until FormCreate, which overwrites it with the registry's port, even when that
    // text is empty.
    EditProxyPort->SetText(QStringLiteral("0"));

    Panel2 = Make<TPanel>(PanelMain);
    Panel2->SetAlign(alClient);

    CheckListBox1 = Make<TCheckListBox>(Panel2);
    CheckListBox1->SetWidth(224);
    CheckListBox1->SetAlign(alLeft);
    // Sorting places items by their text, so an index is not the order of adding.
    CheckListBox1->SetSorted(true);
    // Boxes gain a third, grayed state, so a check is not a plain yes or no.
    CheckListBox1->SetAllowGrayed(true);
    CheckListBox1->SetItemHeight(13);

    Panel4 = Make<TPanel>(Panel2);
    Panel4->SetAlign(alClient);
    Panel4->SetBevelOuter(bvLowered);

    ProgressBarVertical = Make<TProgressBar>(Panel4);
    ProgressBarVertical->SetWidth(17);
    ProgressBarVertical->SetAlign(alLeft);
    ProgressBarVertical->SetOrientation(pbVertical);

    const TAnchors topRight{akTop, akRight};
    // The tops step by 37: a button of 25 and a gap of 12.
    const auto makeButton = [&](int top, const QString& caption) {
        TButton* button = Make<TButton>(Panel4);
        button->SetBounds(33, top, 75, 25);
        button->SetAnchors(topRight);
        button->SetCaption(caption);
        return button;
    };
    ButtonConnect = makeButton(10, QStringLiteral("Connect"));
    ButtonConnect->OnClick = [this](TObject* sender) { ButtonConnectClick(sender); };
    ButtonDownload = makeButton(47, QStringLiteral("Download"));
    ButtonDownload->OnClick = [this](TObject* sender) { ButtonDownloadClick(sender); };
    ButtonInstall = makeButton(84, QStringLiteral("Install"));
    ButtonInstall->SetEnabled(false);
    ButtonInstall->OnClick = [this](TObject* sender) { ButtonInstallClick(sender); };
    ButtonClose = makeButton(121, QStringLiteral("Close"));
    // Esc acts as this button, so it also clears the queued downloads before closing.
    ButtonClose->SetCancel(true);
    ButtonClose->OnClick = [this](TObject* sender) { ButtonCloseClick(sender); };

    PanelBottom = Make<TPanel>(PanelMain);
    // The status bar takes 19 of these 36 pixels, leaving at most 17 for the progress bar.
    PanelBottom->SetHeight(36);
    PanelBottom->SetAlign(alBottom);
    PanelBottom->SetBevelOuter(bvLowered);

    StatusBar1 = Make<TStatusBar>(PanelBottom);
    StatusBar1->SetHeight(19);
    StatusBar1->SetAlign(alBottom);
    StatusBar1->SetSimplePanel(true);

    ProgressBarMain = Make<TProgressBar>(PanelBottom);
    ProgressBarMain->SetAlign(alClient);

    VCLUnZip1 = std::make_unique<TVCLUnZip>();
    VCLUnZip1->OnSkippingFile = [this](TObject* sender, TSkipReason reason, const QString& name,
                                       int32_t index, bool& retry) {
        VCLUnZip1SkippingFile(sender, reason, name, index, retry);
    };
    // Keeps the window responsive during extraction, but it also means other handlers, Close among
    // them, can run before the unzip call returns.
    VCLUnZip1->OnBetweenChunks = [] { Application->ProcessMessages(); };
}
