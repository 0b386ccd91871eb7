/*
 * Builds the main dialog from the control template and pairs each template edit with its settings
 * field. It then adds chooser buttons, the map views panel that holds the BackgroundWork row, and
 * the transplant panel. Before an operation runs, TakeSettings checks each field's text into
 * settings; the operation then runs on a copy of settings through BackgroundWork, and while it
 * runs SetWorking greys the inputs and holds the views. Path fields refresh the views through a
 * single-shot debounce timer, while number fields refresh the placement at once and the views
 * write chosen rectangles back into them. The constructor's order matters: edits are paired before
 * any use, and views, work and the timer exist before the code that connects them.
 */
#include "ui/main_dialog.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QUrl>

#include "formats/file_detection.h"
#include "io/file_error.h"
#include "operations/copy/map_region_copy.h"
#include "operations/export/statics_export.h"
#include "sample/sample_world.h"
#include "ui/about_dialog.h"
#include "ui/background_work.h"
#include "ui/context_help.h"
#include "ui/dialog_template.h"
#include "ui/dialog_units.h"
#include "ui/map_view.h"
#include "ui/map_views_panel.h"
#include "ui/map_size_question.h"
#include "ui/message_box.h"
#include "ui/path_fields.h"
#include "ui/qt_user_interface.h"
#include "ui/undo_last_copy.h"
#include "ui/remembered_fields.h"
#include "ui/run_command.h"
#include "ui/sample_worlds.h"
#include "ui/transplant_panel.h"

namespace kestrel {

namespace {

// The & marks the mnemonic; PrepareFirstShow adds the menu item only when AboutMenuText gives
// non-empty text.
constexpr const char* kAboutMenuText = "&About Kestrel...";
constexpr const char* kHelpPage = "help_index.html";

// Template size in dialog units; ArrangeAroundTemplate widens it by kChooserRoomUnits to get
// formSize in pixels.
constexpr int kDialogWidth = 315;
constexpr int kDialogHeight = 151;

// Room for the "..." buttons: the path fields' group boxes grow by it, and the
// controls right of them move over by it.
constexpr int kChooserRoomUnits = 16;
// Template controls at or right of this x move right by the chooser room; for example the Copy
// Rectangle group at x 188 moves, while the Source group at x 7 grows instead.
constexpr int kGroupBoxRightUnits = 177;
constexpr int kChooserXUnits = 174;
constexpr int kChooserWidthUnits = 14;
// A control whose template x equals this, the Help button, moves by only half the room.
constexpr int kHelpButtonXUnits = 140;
// The map views' margin, in dialog units, and their least size in pixels.
constexpr int kViewsMarginUnits = 7;
// Added to the form width for the window's least size, so the views keep at least this many
// pixels.
constexpr int kLeastViewsWidth = 320;
// The opening size adds this width for the views, and the height is at least kOpeningHeight;
// ArrangeAroundTemplate then fits both to the screen.
constexpr int kOpeningViewsWidth = 640;
constexpr int kOpeningHeight = 480;
// Path fields wait this long after the last keystroke before the views read
// the files they name.
constexpr int kFilesSettleMs = 400;

// ArrangeAroundTemplate indexes this array and the controls built from it by the same position,
// and the constructor matches each Edit entry's id against EditId.
constexpr std::array<ControlTemplate, 33> kMainControls = {{
    {ControlKind::GroupBox, kNoControlId, "Source", 7, 7, 170, 57},
    {ControlKind::Label, kNoControlId, "StaIdx0.mul:", 13, 19, 39, 8},
    {ControlKind::Edit, 1000, "", 57, 16, 114, 12},
    {ControlKind::Label, kNoControlId, "Statics0.mul:", 13, 34, 39, 8},
    {ControlKind::Edit, 1001, "", 57, 31, 114, 12},
    {ControlKind::Label, kNoControlId, "Map0.mul:", 13, 49, 39, 8},
    {ControlKind::Edit, 1002, "", 57, 46, 114, 12},
    {ControlKind::GroupBox, kNoControlId, "Destination", 7, 70, 170, 43},
    {ControlKind::Label, kNoControlId, "Items.wsc:", 13, 82, 39, 8},
    {ControlKind::Edit, 1003, "", 57, 79, 114, 12},
    {ControlKind::Label, kNoControlId, "Map0.mul:", 13, 98, 39, 8},
    {ControlKind::Edit, 1005, "", 57, 95, 114, 12},
    {ControlKind::GroupBox, kNoControlId, "Copy Rectangle", 188, 7, 120, 75},
    {ControlKind::Label, kNoControlId, "Min. X:", 193, 20, 25, 8},
    {ControlKind::Edit, 1008, "", 220, 17, 23, 12},
    {ControlKind::Label, kNoControlId, "Min. Y:", 252, 21, 25, 8},
    {ControlKind::Edit, 1011, "", 278, 18, 23, 12},
    {ControlKind::Label, kNoControlId, "Max. X:", 194, 35, 25, 8},
    {ControlKind::Edit, 1012, "", 220, 32, 23, 12},
    {ControlKind::Label, kNoControlId, "Max. Y:", 252, 36, 25, 8},
    {ControlKind::Edit, 1013, "", 278, 33, 23, 12},
    {ControlKind::Label, kNoControlId, "Off X:", 194, 51, 25, 8},
    {ControlKind::Edit, 1014, "", 220, 48, 23, 12},
    {ControlKind::Label, kNoControlId, "Off Y:", 252, 52, 25, 8},
    {ControlKind::Edit, 1015, "", 278, 49, 23, 12},
    {ControlKind::Label, kNoControlId, "Off Z:", 194, 67, 25, 8},
    {ControlKind::Edit, 1016, "", 220, 64, 23, 12},
    {ControlKind::Label, kNoControlId, "(relative value)", 245, 67, 47, 8},
    {ControlKind::PushButton, MainDialog::kCopyMapButton, "Copy &Map", 192, 93, 50, 14},
    {ControlKind::PushButton, MainDialog::kCopyStaticsButton, "Copy &Statics", 254, 93, 50, 14},
    {ControlKind::PushButton, MainDialog::kAboutButton, "&About", 12, 130, 50, 14},
    {ControlKind::PushButton, MainDialog::kHelpButton, "&Help", 140, 130, 50, 14},
    {ControlKind::DefaultPushButton, MainDialog::kQuitButton, "&Quit", 253, 130, 50, 14},
}};

// Each of these fields gets a "..." chooser and restarts the debounce timer when edited.
constexpr std::array<SettingsField, 5> kPathFields = {
    SettingsField::StaticsIndexPath, SettingsField::StaticsDataPath, SettingsField::SourceMapPath,
    SettingsField::ItemsPath, SettingsField::DestMapPath};
// Edits of these fields update the views' placement at once, without the debounce.
constexpr std::array<SettingsField, 7> kNumberFields = {
    SettingsField::MinX, SettingsField::MinY, SettingsField::MaxX, SettingsField::MaxY,
    SettingsField::OffX, SettingsField::OffY, SettingsField::OffZ};

// Converts to the local 8-bit encoding; the explicit size keeps any byte, including an embedded
// zero, in the string.
std::string LocalText(const QLineEdit* edit) {
    const QByteArray text = edit->text().toLocal8Bit();
    return std::string(text.constData(), std::size_t(text.size()));
}

// Uses the enum value as an array index, so arrays such as edits and chooseButtons are laid out in
// SettingsField order.
std::size_t IndexOf(SettingsField field) {
    return static_cast<std::size_t>(field);
}

}  // namespace

// Maps a field to the id of its template edit; for example MinX gives 1008, the edit beside the
// "Min. X:" label.
int MainDialog::EditId(SettingsField field) {
    // The template's edit of each field, in SettingsField order.
    constexpr std::array<int, kFieldCount> kEditIds = {
        1002,  // SourceMapPath
        1000,  // StaticsIndexPath
        1001,  // StaticsDataPath
        1005,  // DestMapPath
        1012,  // MaxX
        1008,  // MinX
        1014,  // OffX
        1013,  // MaxY
        1011,  // MinY
        1015,  // OffY
        1016,  // OffZ
        1003,  // ItemsPath
    };
    return kEditIds[IndexOf(field)];
}

// The icon is loaded here, but PrepareFirstShow applies it only at the first show.
MainDialog::MainDialog(QWidget* parent) : QDialog(parent), icon(KestrelIcon()) {
    const std::vector<QWidget*> controls =
        BuildDialog(*this, QStringLiteral("Kestrel"), kDialogWidth, kDialogHeight, kMainControls);
    // Each Edit entry of the template is compared against every field's id, and the widget
    // BuildDialog made for it is stored in that field's slot.
    for (std::size_t i = 0; i < kMainControls.size(); ++i) {
        for (const FieldDescription& field : kSettingsFields) {
            if (kMainControls[i].kind == ControlKind::Edit &&
                EditId(field.field) == kMainControls[i].id) {
                edits[IndexOf(field.field)] = static_cast<QLineEdit*>(controls[i]);
            }
        }
    }
    // Must come before AddPathHelpers, which places each chooser at the edit's final y, and before
    // the transplant panel, which is placed at formSize.
    ArrangeAroundTemplate(controls);
    AddPathHelpers();
    // Needs the views panel that AddPathHelpers creates.
    ConnectViews();
    ConnectButton(kQuitButton, &QDialog::reject);
    ConnectButton(kAboutButton, &MainDialog::ShowAbout);
    ConnectButton(kHelpButton, &MainDialog::ShowHelpPage);
    ConnectButton(kCopyMapButton, &MainDialog::CopyMap);
    ConnectButton(kCopyStaticsButton, &MainDialog::CopyStatics);
    // The transplant's controls follow the template's, below them.
    transplantPanel = new TransplantPanel(*this, formSize.height(), formSize.width());
    // formSize grows by the panel, so the least size set in ArrangeAroundTemplate is set again
    // with the new height.
    formSize.setHeight(formSize.height() + transplantPanel->height());
    setMinimumSize(formSize.width() + kLeastViewsWidth, formSize.height());
    resize(size().expandedTo(minimumSize()));
    connect(transplantPanel->TransplantButton(), &QPushButton::clicked, this,
            [this] { RunCommand(this, [this] { TransplantRegion(); }); });
    // Must follow AddPathHelpers, which creates the BackgroundWork.
    ConnectWork();
    // The transplant's paths restart the same debounce timer that ConnectViews created for the
    // path fields.
    for (QLineEdit* edit : {transplantPanel->IndexEdit(), transplantPanel->DataEdit(),
                            transplantPanel->ClientEdit()}) {
        connect(edit, &QLineEdit::textChanged, filesChanged,
                static_cast<void (QTimer::*)()>(&QTimer::start));
    }
    // toggled fires on both checking and unchecking, so choosing Replace also reaches the views.
    connect(transplantPanel->AddButton(), &QRadioButton::toggled, this,
            [this] { views->SetTransplantMode(transplantPanel->Mode()); });
    SetHelpSection(this, kMainDialogHelpSection);

    // Desktops keep the window menu to themselves, so the dialog has its own:
    // Alt+Space or a right click on the dialog opens it.
    windowMenu = new QMenu(this);
    AddUndoLastCopy(*windowMenu, *this);
    QAction* close = windowMenu->addAction(QStringLiteral("&Close"));
    close->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    // Also reachable where no window manager takes Alt+F4 itself.
    addAction(close);
    connect(close, &QAction::triggered, this, &QDialog::close);
    QAction* reset = windowMenu->addAction(QStringLiteral("&Reset Fields"));
    connect(reset, &QAction::triggered, this, &MainDialog::ResetFields);
    // Every line edit, including the transplant panel's, is filtered so that Alt+Q reaches
    // QuitByKey before the field treats it as typed text.
    for (QLineEdit* field : findChildren<QLineEdit*>()) {
        field->installEventFilter(this);
    }
    auto* keyMenu = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
    // The menu opens at the dialog's top-left corner, mapped to screen coordinates.
    connect(keyMenu, &QShortcut::activated, this,
            [this] { windowMenu->popup(mapToGlobal(QPoint(0, 0))); });
}

// Every button action runs inside RunCommand rather than directly from the click.
void MainDialog::ConnectButton(int id, void (MainDialog::*action)()) {
    connect(Button(id), &QPushButton::clicked, this,
            [this, action] { RunCommand(this, [this, action] { (this->*action)(); }); });
}

QLineEdit* MainDialog::Edit(SettingsField field) const {
    return edits[IndexOf(field)];
}

// Looks the button up by the object name "button" followed by its id; gives null when no child has
// that name.
QPushButton* MainDialog::Button(int id) const {
    return findChild<QPushButton*>(QStringLiteral("button%1").arg(id));
}

void MainDialog::ShowSettings() {
    // Fields are written in kExchangeOrder from the current settings; this does not touch the
    // transplant box.
    for (const SettingsField field : kExchangeOrder) {
        Edit(field)->setText(QString::fromLocal8Bit(FieldText(settings, field)));
    }
}

// Asks the user about a file whose size is ambiguous. For statics only the statics index is asked
// about, filling sourceSize. For a map copy the source map is asked about, then the destination
// map, and the && skips the second question once the first is refused. Returns false only when a
// question was dismissed; a file that cannot be read, or one whose size is not ambiguous, passes.
bool MainDialog::AskAmbiguousSizes(bool forStatics) {
    const auto ask = [this](const std::string& path, std::optional<MapGeometry>& size,
                            bool statics) {
        FileDetection detection;
        try {
            detection = statics ? DetectStaticsIndex(path) : DetectMap(path);
        } catch (const std::exception&) {
            return true;  // the operation reports a file it cannot read
        }
        if (detection.match != SizeMatch::Ambiguous) {
            return true;
        }
        size = AskMalasOrTerMur(this, QString::fromLocal8Bit(path));
        return size.has_value();
    };
    if (forStatics) {
        return ask(settings.staticsIndexPath, settings.sourceSize, true);
    }
    return ask(settings.sourceMapPath, settings.sourceSize, false) &&
           ask(settings.destMapPath, settings.destSize, false);
}

// Stores each field's text into settings in kExchangeOrder, stopping at the first rejected field;
// fields already stored keep their new values. The ranges are worked out once, when MaxX comes up,
// so any fields earlier in that order are checked against the classic ranges.
bool MainDialog::TakeSettings(bool forStatics) {
    // The sizes are told afresh from the files named at each press.
    settings.sourceSize.reset();
    settings.destSize.reset();
    FieldRanges ranges = ClassicFieldRanges();
    for (const SettingsField field : kExchangeOrder) {
        QLineEdit* edit = Edit(field);
        if (field == SettingsField::MaxX) {
            // The paths are taken: the ranges follow the maps they name.
            if (!AskAmbiguousSizes(forStatics)) {
                return false;
            }
            try {
                // Statics get their geometry from StaticsGeometry(settings); a map copy uses the
                // detected source size. Both use the detected destination size.
                ranges = FieldRangesFor(forStatics ? std::optional(StaticsGeometry(settings))
                                                   : DetectedSourceSize(settings),
                                        DetectedDestSize(settings));
            } catch (const FileError&) {
                // A damaged map: the operation names the damage when it
                // opens it, before it writes anything.
                ranges = UncheckedFieldRanges();
            }
        }
        const QByteArray text = edit->text().toLocal8Bit();
        const std::optional<std::string> rejection =
            StoreField(settings, field, std::string_view(text.constData(), std::size_t(text.size())),
                       ranges);
        // The rejected field is focused and selected so the user can retype it at once.
        if (rejection) {
            ShowMessageBox(QString::fromLocal8Bit(*rejection), QMessageBox::Warning, this);
            edit->setFocus(Qt::OtherFocusReason);
            edit->selectAll();
            return false;
        }
    }
    return true;
}

void MainDialog::ShowAbout() {
    AboutDialog about(this);
    about.exec();
}

void MainDialog::ShowHelpPage() {
    // The page is looked for in the current directory, wherever the program
    // lives; whether the desktop can show it is not checked. Without one, the
    // installed guide is opened as F1 opens it.
    const QString page = QDir::current().absoluteFilePath(QString::fromLatin1(kHelpPage));
    if (QFileInfo(page).isFile()) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(page));
        return;
    }
    // The guide is opened at this dialog's help section; a missing file, or a false from openUrl,
    // gives the warning.
    const QString guide = ManualPath(QCoreApplication::applicationDirPath());
    QUrl url = QUrl::fromLocalFile(guide);
    url.setFragment(QString::fromLatin1(kMainDialogHelpSection));
    if (!QFileInfo(guide).isFile() || !QDesktopServices::openUrl(url)) {
        ShowMessageBox(QString::fromLatin1(kHelpLaunchFailedMessage), QMessageBox::Warning, this);
    }
}

void MainDialog::CopyMap() {
    if (!TakeSettings()) {
        return;
    }
    if (!transplantPanel->CopyMapMayGoOn(settings)) {
        return;
    }
    // The init-capture copies settings, so the job on the worker thread reads its own copy while
    // the UI thread can change settings.
    work->Run([copy = settings](UserInterface& ui) { CopyMapRegion(copy, ui); });
}

void MainDialog::CopyStatics() {
    if (!TakeSettings(true)) {
        return;
    }
    // A cancelled export leaves the items script as it was before, or none.
    work->Run([copy = settings](UserInterface& ui) { ExportStatics(copy, ui); });
}

// Runs through the transplant panel rather than work->Run directly.
void MainDialog::TransplantRegion() {
    if (!TakeSettings()) {
        return;
    }
    transplantPanel->Run(settings);
}

// Fills in the defaults from settings, then overrides each field with any remembered text. Sample
// worlds are offered only when nothing was remembered. The views are refreshed at once;
// ShowFilesInViews stops the debounce timer that the setText calls restarted.
void MainDialog::PrepareFirstShow() {
    ShowSettings();
    const auto remembered = RecallFields();
    bool anyRemembered = false;
    for (const FieldDescription& field : kSettingsFields) {
        if (const auto& text = remembered[IndexOf(field.field)]) {
            Edit(field.field)->setText(*text);
            anyRemembered = true;
        }
    }
    if (const std::optional<TransplantTexts> box = RecallTransplant()) {
        SetTransplantBox(*box);
    }
    OfferSampleWorlds(anyRemembered);
    ShowFilesInViews();
    const QString aboutText = AboutMenuText();
    if (!aboutText.isEmpty()) {
        windowMenu->addSeparator();
        QAction* about = windowMenu->addAction(aboutText);
        connect(about, &QAction::triggered, this, &MainDialog::ShowAbout);
    }
    setWindowIcon(icon);
    QLineEdit* first = Edit(SettingsField::StaticsIndexPath);
    first->setFocus(Qt::TabFocusReason);
    first->selectAll();
}

QString MainDialog::AboutMenuText() const {
    return QString::fromLatin1(kAboutMenuText);
}

void MainDialog::showEvent(QShowEvent* event) {
    // The flag makes the preparation happen only at the first show, not when the dialog is shown
    // again.
    if (!prepared) {
        prepared = true;
        PrepareFirstShow();
    }
    QDialog::showEvent(event);
}

void MainDialog::contextMenuEvent(QContextMenuEvent* event) {
    windowMenu->popup(event->globalPos());
    event->accept();
}

void MainDialog::ArrangeAroundTemplate(const std::vector<QWidget*>& controls) {
    // room is the chooser room in pixels at the dialog's font; for example, if units.X(16) gives
    // 24, the right-hand controls move 24 px, Help moves 12 px and the left group boxes grow 24
    // px.
    const DialogUnits units(font());
    const int room = units.X(kChooserRoomUnits);
    for (std::size_t i = 0; i < kMainControls.size(); ++i) {
        const ControlTemplate& control = kMainControls[i];
        QWidget* widget = controls[i];
        if (control.x >= kGroupBoxRightUnits) {
            widget->move(widget->x() + room, widget->y());
        } else if (control.x == kHelpButtonXUnits) {
            // Help stays in the middle of its row.
            widget->move(widget->x() + room / 2, widget->y());
        } else if (control.kind == ControlKind::GroupBox) {
            widget->resize(widget->width() + room, widget->height());
        }
    }
    formSize = units.Size(kDialogWidth + kChooserRoomUnits, kDialogHeight);
    // The window may be resized now that the map views take the room; it
    // offers minimise and maximise, which work for such a window.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setMinimumSize(formSize.width() + kLeastViewsWidth, formSize.height());
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setSizeGripEnabled(true);
    // Fitted to 9/10 of the screen's available size, then raised back to the minimum, so the
    // minimum wins on a screen too small for it.
    QSize opening(formSize.width() + kOpeningViewsWidth, std::max(formSize.height(), kOpeningHeight));
    if (const QScreen* shownOn = screen()) {
        // On a small screen the views give up room first.
        opening = opening.boundedTo(shownOn->availableSize() * 9 / 10).expandedTo(minimumSize());
    }
    resize(opening);
}

void MainDialog::AddPathHelpers() {
    const DialogUnits units(font());
    auto* drops = new FileDropFilter(this);
    for (QLineEdit* edit : edits) {
        // Both the number fields and the path fields get the one-line validator and the drop
        // filter.
        edit->setValidator(new OneLineValidator(edit));
        edit->installEventFilter(drops);
    }
    for (const SettingsField field : kPathFields) {
        QLineEdit* edit = Edit(field);
        auto* button = new QPushButton(QStringLiteral("..."), this);
        // Named "choose" followed by the edit id, for example choose1000 for the statics index
        // field.
        button->setObjectName(QStringLiteral("choose%1").arg(EditId(field)));
        button->setToolTip(QStringLiteral("Choose the file"));
        button->setAutoDefault(true);
        button->setGeometry(units.X(kChooserXUnits), edit->y(), units.X(kChooserWidthUnits),
                            edit->height());
        connect(button, &QPushButton::clicked, this,
                [this, field] { RunCommand(this, [this, field] { ChooseFile(field); }); });
        chooseButtons[IndexOf(field)] = button;
    }
    views = new MapViewsPanel(this);
    // The work row sits in the views panel's footer and is parented to it, so
    // BackgroundWork::Of(window()) finds it there.
    work = new BackgroundWork(views);
    views->AddToFooterStart(work);
    const struct {
        const char* text;
        const char* name;
        bool source;
    } folders[] = {{"Source &folder...", "sourceFolder", true},
                   {"Destination fo&lder...", "destinationFolder", false}};
    for (const auto& folder : folders) {
        auto* button = new QPushButton(QString::fromLatin1(folder.text), views);
        // SetWorking looks these buttons up again by these object names.
        button->setObjectName(QString::fromLatin1(folder.name));
        button->setAutoDefault(true);
        button->setToolTip(QStringLiteral("Fill the fields from a client folder"));
        const bool source = folder.source;
        connect(button, &QPushButton::clicked, this,
                [this, source] { RunCommand(this, [this, source] { ChooseFolder(source); }); });
        views->AddToFooter(button);
    }
}

void MainDialog::ConnectViews() {
    filesChanged = new QTimer(this);
    // Each textChanged restarts the single-shot timer, so the views read the files once,
    // kFilesSettleMs after the last change.
    filesChanged->setSingleShot(true);
    filesChanged->setInterval(kFilesSettleMs);
    connect(filesChanged, &QTimer::timeout, this, &MainDialog::ShowFilesInViews);
    for (const SettingsField field : kPathFields) {
        connect(Edit(field), &QLineEdit::textChanged, filesChanged,
                static_cast<void (QTimer::*)()>(&QTimer::start));
    }
    for (const SettingsField field : kNumberFields) {
        connect(Edit(field), &QLineEdit::textChanged, this, &MainDialog::ShowPlacementInViews);
    }
    // A rectangle chosen in the views is written into the four fields; SetNumberFields then
    // updates the placement once.
    connect(views, &MapViewsPanel::RectangleChosen, this,
            [this](int minX, int minY, int maxX, int maxY) {
                SetNumberFields({{SettingsField::MinX, minX},
                                 {SettingsField::MinY, minY},
                                 {SettingsField::MaxX, maxX},
                                 {SettingsField::MaxY, maxY}});
            });
    connect(views, &MapViewsPanel::OffsetChosen, this, [this](int offX, int offY) {
        SetNumberFields({{SettingsField::OffX, offX}, {SettingsField::OffY, offY}});
    });
}

QPushButton* MainDialog::ChooseButton(SettingsField field) const {
    return chooseButtons[IndexOf(field)];
}

void MainDialog::ChooseFile(SettingsField field) {
    QLineEdit* edit = Edit(field);
    // The items script and destination map are the written files, so they get a save dialog
    // without an overwrite question; the others must exist.
    const bool written = field == SettingsField::ItemsPath || field == SettingsField::DestMapPath;
    const QString filter =
        field == SettingsField::ItemsPath
            ? QStringLiteral("Item scripts (*.wsc);;All files (*)")
            : QStringLiteral("Client files (*.mul *.MUL *.uop *.UOP);;All files (*)");
    const QString caption = QStringLiteral("Choose the file");
    const QString chosen =
        written ? QFileDialog::getSaveFileName(this, caption, edit->text(), filter, nullptr,
                                               QFileDialog::DontConfirmOverwrite)
                : QFileDialog::getOpenFileName(this, caption, edit->text(), filter);
    // An empty result means the dialog was cancelled, and the field keeps its text.
    if (!chosen.isEmpty()) {
        edit->setText(QDir::toNativeSeparators(chosen));
    }
}

void MainDialog::ChooseFolder(bool source) {
    const QString current = Edit(source ? SettingsField::SourceMapPath : SettingsField::DestMapPath)
                                ->text();
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Choose the client folder"), QFileInfo(current).path());
    if (folder.isEmpty()) {
        return;
    }
    if (source) {
        FillSourceFromFolder(folder);
    } else {
        FillDestinationFromFolder(folder);
    }
}

std::optional<ClientFolderFiles> MainDialog::TakeMapFromFolder(const QString& folder,
                                                               SettingsField mapField) {
    // The map number is taken from the file name in the field now, defaulting to 0 when none is
    // found there.
    const ClientFolderFiles files = FindClientFiles(
        folder, MapNumberFromFileName(Edit(mapField)->text().toLocal8Bit().toStdString()).value_or(0));
    // No map found: a warning, nullopt, and the field is left unchanged.
    if (files.map.isEmpty()) {
        ShowMessageBox(QStringLiteral("No map file (mapN.mul or mapNLegacyMUL.uop) in %1.")
                           .arg(QDir::toNativeSeparators(folder)),
                       QMessageBox::Warning, this);
        return std::nullopt;
    }
    Edit(mapField)->setText(files.map);
    return files;
}

void MainDialog::FillSourceFromFolder(const QString& folder) {
    const std::optional<ClientFolderFiles> files =
        TakeMapFromFolder(folder, SettingsField::SourceMapPath);
    if (!files) {
        return;
    }
    // Statics fields are overwritten only when the folder holds the file; otherwise they keep
    // their text.
    if (!files->staticsIndex.isEmpty()) {
        Edit(SettingsField::StaticsIndexPath)->setText(files->staticsIndex);
    }
    if (!files->staticsData.isEmpty()) {
        Edit(SettingsField::StaticsDataPath)->setText(files->staticsData);
    }
}

void MainDialog::FillDestinationFromFolder(const QString& folder) {
    TakeMapFromFolder(folder, SettingsField::DestMapPath);
}

void MainDialog::ShowFilesInViews() {
    // Stops a pending debounce so the views are not set a second time with the same paths.
    filesChanged->stop();
    views->SetSourceFiles(LocalText(Edit(SettingsField::SourceMapPath)),
                          LocalText(Edit(SettingsField::StaticsIndexPath)),
                          LocalText(Edit(SettingsField::StaticsDataPath)));
    views->SetDestinationFile(LocalText(Edit(SettingsField::DestMapPath)),
                              LocalText(transplantPanel->IndexEdit()),
                              LocalText(transplantPanel->DataEdit()));
    views->SetDestinationClient(
        transplantPanel->ClientEdit()->text().trimmed().toLocal8Bit().toStdString());
    views->SetTransplantMode(transplantPanel->Mode());
    ShowPlacementInViews();
}

void MainDialog::ShowPlacementInViews() {
    // Set while SetNumberFields writes several fields, so that their textChanged calls are skipped
    // and a single update runs at the end.
    if (settingNumbers) {
        return;
    }
    // A field that does not hold a number in range keeps the value the
    // views last had. The ranges follow the maps the fields name, as those
    // of the operations do.
    CopySettings named;
    named.sourceMapPath = LocalText(Edit(SettingsField::SourceMapPath));
    named.destMapPath = LocalText(Edit(SettingsField::DestMapPath));
    FieldRanges ranges;
    try {
        ranges = FieldRangesFor(DetectedSourceSize(named), DetectedDestSize(named));
    } catch (const FileError&) {
        ranges = UncheckedFieldRanges();  // the views say what is wrong with the map
    }
    for (const SettingsField field : kNumberFields) {
        // Each field is tried on a copy, and only an accepted value, one for which StoreField
        // returns no rejection, is kept in viewsPlacement.
        CopySettings tried = viewsPlacement;
        if (!StoreField(tried, field, LocalText(Edit(field)), ranges)) {
            viewsPlacement = tried;
        }
    }
    views->SetPlacement(viewsPlacement);
}

// Text is set only when it differs, so an unchanged field raises no textChanged; for example
// writing 100 into a field already showing "100" does nothing.
void MainDialog::SetNumberFields(std::initializer_list<std::pair<SettingsField, int>> values) {
    settingNumbers = true;
    for (const auto& [field, value] : values) {
        const QString text = QString::number(value);
        if (Edit(field)->text() != text) {
            Edit(field)->setText(text);
        }
    }
    settingNumbers = false;
    ShowPlacementInViews();
}

void MainDialog::ResetFields() {
    // All fields, including the remembered ones, return to CopySettings' defaults, and the
    // transplant box is emptied.
    settings = CopySettings{};
    ShowSettings();
    SetTransplantBox(TransplantTexts{});
    ShowFilesInViews();
}

void MainDialog::SetTransplantBox(const TransplantTexts& texts) {
    transplantPanel->IndexEdit()->setText(texts.staticsIndex);
    transplantPanel->DataEdit()->setText(texts.staticsData);
    transplantPanel->ClientEdit()->setText(texts.client);
    (texts.addStatics ? transplantPanel->AddButton() : transplantPanel->ReplaceButton())
        ->setChecked(true);
}

void MainDialog::resizeEvent(QResizeEvent* event) {
    // The views fill the area right of the form, inside a margin; for example a width of 1000 with
    // a form 500 wide and a margin of 10 gives views 490 wide, and widths are kept at zero or
    // more.
    const int margin = DialogUnits(font()).X(kViewsMarginUnits);
    views->setGeometry(formSize.width(), margin, std::max(width() - formSize.width() - margin, 0),
                       std::max(height() - 2 * margin, 0));
    QDialog::resizeEvent(event);
}

bool MainDialog::QuitByKey(const QKeyEvent& event) {
    // Reaches here only when the Quit button's mnemonic did not take the key.
    if (event.key() == Qt::Key_Q && event.modifiers() == Qt::AltModifier &&
        QApplication::activeModalWidget() == nullptr && Button(kQuitButton)->isEnabled()) {
        Button(kQuitButton)->click();
        return true;
    }
    return false;
}

void MainDialog::keyPressEvent(QKeyEvent* event) {
    if (!QuitByKey(*event)) {
        QDialog::keyPressEvent(event);
    }
}

bool MainDialog::eventFilter(QObject* watched, QEvent* event) {
    // A field would take the key as a letter typed.
    if (event->type() == QEvent::KeyPress && QuitByKey(*static_cast<QKeyEvent*>(event))) {
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void MainDialog::done(int result) {
    // Quit stays enabled during work, so closing can arrive while a job runs; No is the default
    // answer, and answering No keeps the dialog open.
    if (work->Running()) {
        QMessageBox ask(QMessageBox::Question, ApplicationTitle(),
                        QStringLiteral("An operation is still running. Cancel it and close?\n\n"
                                       "A change that is cancelled leaves the files as they were."),
                        QMessageBox::Yes | QMessageBox::No, this);
        ask.setDefaultButton(QMessageBox::No);
        if (ask.exec() != QMessageBox::Yes) {
            return;
        }
        // Closing waits for the cancelled job, so the fields are remembered only after it has
        // ended.
        work->Cancel();
        work->WaitForEnd();
    }
    FieldTexts texts;
    for (const FieldDescription& field : kSettingsFields) {
        texts[IndexOf(field.field)] = Edit(field.field)->text();
    }
    RememberFields(texts);
    RememberTransplant({transplantPanel->IndexEdit()->text(), transplantPanel->DataEdit()->text(),
                        transplantPanel->ClientEdit()->text(),
                        transplantPanel->Mode() == StaticsMode::Add});
    QDialog::done(result);
}

// Work off the UI thread, and the first run's sample worlds.

void MainDialog::ConnectWork() {
    connect(work, &BackgroundWork::Starting, this, [this] { SetWorking(true); });
    connect(work, &BackgroundWork::Ended, this, [this] { SetWorking(false); });
}

// Greys the inputs and every command that starts work or changes fields, while Quit, About and
// Help stay enabled. Window menu actions are matched by their text. This must run from Starting,
// because WaitFirst is honoured only there.
void MainDialog::SetWorking(bool working) {
    for (QLineEdit* edit : edits) {
        edit->setEnabled(!working);
    }
    for (QPushButton* chooser : chooseButtons) {
        if (chooser != nullptr) {
            chooser->setEnabled(!working);
        }
    }
    for (const int id : {kCopyMapButton, kCopyStaticsButton}) {
        Button(id)->setEnabled(!working);
    }
    transplantPanel->setEnabled(!working);
    for (const char* name : {"sourceFolder", "destinationFolder"}) {
        views->findChild<QPushButton*>(QString::fromLatin1(name))->setEnabled(!working);
    }
    if (sampleWorldsButton != nullptr) {
        sampleWorldsButton->setEnabled(!working);
    }
    for (QAction* action : windowMenu->actions()) {
        if (action->text() == QStringLiteral("&Undo Last Copy") ||
            action->text() == QStringLiteral("&Reset Fields")) {
            action->setEnabled(!working);
        }
    }
    if (working) {
        // The views read nothing while the files are written, and the work
        // waits for the reads under way, which hold the files.
        filesChanged->stop();
        views->Hold();
        work->WaitFirst(views->ReadsUnderWay());
    } else {
        views->Release();
        // The job may have changed the files, so the views read them again.
        ShowFilesInViews();
    }
}

void MainDialog::OfferSampleWorlds(bool remembered) {
    const QString sourceMap = Edit(SettingsField::SourceMapPath)->text();
    // Offered only on a first run: nothing remembered and no existing source map file.
    if (remembered || QFileInfo::exists(sourceMap)) {
        return;
    }
    sampleWorldsButton = MakeSampleWorldsButton();
    views->SourceView()->SetPlaceholder(sampleWorldsButton, QString::fromLatin1(kFirstRunText));
    connect(sampleWorldsButton, &QPushButton::clicked, this,
            [this] { RunCommand(this, [this] { MakeSampleWorldsAndFill(); }); });
}

void MainDialog::MakeSampleWorldsAndFill() {
    SampleWorlds worlds;
    const std::filesystem::path root = SampleWorldsRoot();
    // worlds is captured by reference, and Run returns only after the job has ended, so it has
    // been filled by the time it is read; a cancel or a refusal to start returns here.
    if (!work->Run([&worlds, root](UserInterface& ui) { worlds = MakeSampleWorlds(root, ui); })) {
        return;
    }
    const auto text = [](const std::filesystem::path& path) {
        return QString::fromLocal8Bit(path.string());
    };
    Edit(SettingsField::SourceMapPath)->setText(text(worlds.source / kSampleMapName));
    Edit(SettingsField::StaticsIndexPath)->setText(text(worlds.source / kSampleStaticsIndexName));
    Edit(SettingsField::StaticsDataPath)->setText(text(worlds.source / kSampleStaticsDataName));
    Edit(SettingsField::DestMapPath)->setText(text(worlds.destination / kSampleMapName));
    Edit(SettingsField::ItemsPath)->setText(text(worlds.items));
    transplantPanel->IndexEdit()->setText(text(worlds.destination / kSampleStaticsIndexName));
    transplantPanel->DataEdit()->setText(text(worlds.destination / kSampleStaticsDataName));
    // All seven numbers are written at once, so the placement is updated once instead of after
    // each field.
    SetNumberFields({{SettingsField::MinX, worlds.minX},
                     {SettingsField::MinY, worlds.minY},
                     {SettingsField::MaxX, worlds.maxX},
                     {SettingsField::MaxY, worlds.maxY},
                     {SettingsField::OffX, worlds.offX},
                     {SettingsField::OffY, worlds.offY},
                     {SettingsField::OffZ, worlds.offZ}});
    ShowFilesInViews();
}

}  // namespace kestrel
