/*
 * Builds the transplant panel's controls in dialog units and runs the two operations that use its
 * client folder. OpenClient turns the client field into an open ClientTiles, or shows why it
 * cannot be used. CopyMapMayGoOn dry-runs CopyMapRegion with a tile report and asks before a copy
 * that would write tiles the client lacks. Run builds a TransplantRequest through
 * TransplantRequestFor and, with a client, dry-runs it first to list the missing tiles. It then
 * runs the real transplant with the default journal directory through BackgroundWork and shows the
 * summary or the error.
 */
#include "ui/transplant_panel.h"

#include <optional>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "formats/client_tiles.h"
#include "io/client_file_error.h"
#include "io/file_exception.h"
#include "journal/journal_store.h"
#include "operations/copy/map_region_copy.h"
#include "operations/transplant/transplant.h"
#include "ui/background_work.h"
#include "ui/dialog_template.h"
#include "ui/dialog_units.h"
#include "ui/message_box.h"
#include "ui/qt_user_interface.h"

namespace kestrel {

namespace {

// Only the height of the size this width gives is used; the panel's pixel width comes from the
// caller.
constexpr int kTemplateWidth = 315;
// Default text of the index field; the data field's default follows.
constexpr const char* kDefaultIndexPath = "e:\\ultimaonline\\staidx0.mul";
constexpr const char* kDefaultDataPath = "e:\\ultimaonline\\statics0.mul";

// Goes through the local 8-bit encoding, the same one Run uses for the statics paths it passes on.
std::filesystem::path PathOf(const QString& text) {
    return std::filesystem::path(text.toLocal8Bit().toStdString());
}

}  // namespace

TransplantPanel::TransplantPanel(QWidget& dialog, int top, int width) : QWidget(&dialog) {
    setObjectName(QStringLiteral("transplantPanel"));
    const DialogUnits units(dialog.font());
    const QSize size = units.Size(kTemplateWidth, kHeightUnits);
    // The height comes from kHeightUnits scaled by the dialog's font, so the panel grows with the
    // font just as the template does.
    setGeometry(0, top, width, size.height());

    auto* box = new QGroupBox(QStringLiteral("Transplant into the destination"), this);
    box->setFocusPolicy(Qt::NoFocus);
    box->setGeometry(units.Rect(7, 0, 301, 56));
    // Each label gets at least the pixel width of its text, so a font wider than the dialog units
    // expect cannot clip it; a 39-unit rect narrower than "Statics0.mul:" is widened to the text's
    // advance.
    const auto label = [&](const char* text, int x, int y, int w) {
        auto* created = new QLabel(QString::fromLatin1(text), this);
        created->setTextFormat(Qt::PlainText);
        QRect rect = units.Rect(x, y, w, 8);
        rect.setWidth(std::max(rect.width(),
                               QFontMetrics(created->font()).horizontalAdvance(created->text())));
        created->setGeometry(rect);
    };
    label("StaIdx0.mul:", 13, 13, 39);
    indexEdit = new QLineEdit(QString::fromLatin1(kDefaultIndexPath), this);
    indexEdit->setObjectName(QStringLiteral("transplantIndex"));
    indexEdit->setGeometry(units.Rect(57, 10, 114, 12));
    label("Statics0.mul:", 13, 28, 39);
    dataEdit = new QLineEdit(QString::fromLatin1(kDefaultDataPath), this);
    dataEdit->setObjectName(QStringLiteral("transplantData"));
    dataEdit->setGeometry(units.Rect(57, 25, 114, 12));
    label("Destination client:", 13, 42, 60);

    replace = new QRadioButton(QStringLiteral("&Replace statics"), this);
    replace->setObjectName(QStringLiteral("transplantReplace"));
    replace->setGeometry(units.Rect(192, 10, 110, 10));
    // Replace starts checked, so Mode gives Replace until the user picks Add; both buttons share
    // this parent, so Qt keeps them exclusive.
    replace->setChecked(true);
    add = new QRadioButton(QStringLiteral("A&dd statics"), this);
    add->setObjectName(QStringLiteral("transplantAdd"));
    add->setGeometry(units.Rect(192, 22, 110, 10));
    button = new QPushButton(QStringLiteral("&Transplant"), this);
    button->setObjectName(QStringLiteral("transplantButton"));
    button->setGeometry(units.Rect(254, 37, 50, 14));
    button->setAutoDefault(true);
    button->setContextMenuPolicy(Qt::PreventContextMenu);
    // After the other controls in the tab order: created last.
    clientEdit = new QLineEdit(this);
    clientEdit->setObjectName(QStringLiteral("transplantClient"));
    clientEdit->setPlaceholderText(QStringLiteral("folder with tiledata.mul and art (optional)"));
    clientEdit->setGeometry(units.Rect(75, 40, 172, 12));
}

namespace {

// The client of the panel's field, or nothing after saying why it cannot be
// used; set is false when the field is empty.
std::optional<ClientTiles> OpenClient(const QLineEdit& field, QWidget* owner, bool& set) {
    // Trimming makes a field of only spaces count as empty, which means no tile check at all.
    const QString folder = field.text().trimmed();
    set = !folder.isEmpty();
    if (!set) {
        return std::nullopt;
    }
    // Either failure is shown here and leaves set true with no client, so callers can tell a
    // failed folder from an empty field; other exceptions pass through.
    try {
        return ClientTiles::Open(PathOf(folder));
    } catch (const ClientFileError& failure) {
        ShowMessageBox(QString::fromLocal8Bit(failure.what()), QMessageBox::Warning, owner);
    } catch (const FileException& failure) {
        ShowMessageBox(QString::fromLocal8Bit(failure.what()), QMessageBox::Warning, owner);
    }
    return std::nullopt;
}

QString MissingTilesQuestion(const TileCheckReport& report) {
    QStringList lines;
    // simplified() collapses the runs of spaces that align columns in a terminal, e.g. "land   12"
    // becomes "land 12", since the message box uses a proportional font.
    for (const QString& line : QString::fromLocal8Bit(FormatTileReport(report)).split('\n')) {
        lines.append(line.simplified());
    }
    return QStringLiteral("The destination client lacks tiles that would be written; they would "
                          "draw as black cells or not at all.\n\n") +
           lines.join('\n').trimmed() + QStringLiteral("\n\nWrite them anyway?");
}

}  // namespace

// Three outcomes: true at once with no client; false when the folder failed, the run was cancelled
// or the copy was refused; otherwise true unless tiles are missing and the user declines.
bool TransplantPanel::CopyMapMayGoOn(const CopySettings& settings) {
    bool set = false;
    std::optional<ClientTiles> client = OpenClient(*clientEdit, parentWidget(), set);
    if (!set) {
        return true;
    }
    if (!client) {
        return false;
    }
    TileCheckReport report;
    MapCopyOptions options;
    // A dry run writes nothing; it only fills report with the tiles the copy would write that the
    // client lacks.
    options.dryRun = true;
    options.tiles.client = &*client;
    options.tiles.report = &report;
    // Through the background work, as every operation: it waits for the
    // views' reads of the same files, which would otherwise hold them.
    OperationStatus status = OperationStatus::Done;
    if (!BackgroundWork::RunFor(this, [&settings, &options, &status](UserInterface& ui) {
            status = CopyMapRegion(settings, ui, options).status;
        })) {
        // RunFor gave false, so no question is asked and the copy does not go on.
        return false;
    }
    if (status != OperationStatus::Done) {
        return false;  // the copy itself would be refused; that was shown
    }
    // Short-circuits, so the question appears only when the report has something missing.
    return !report.AnythingMissing() || AskToContinue(MissingTilesQuestion(report), parentWidget());
}

StaticsMode TransplantPanel::Mode() const {
    // Anything but a checked Add, including neither button checked, counts as Replace.
    return add->isChecked() ? StaticsMode::Add : StaticsMode::Replace;
}

TransplantRequest TransplantRequestFor(const CopySettings& settings, const std::string& destIndex,
                                       const std::string& destData, StaticsMode mode) {
    TransplantRequest request;
    request.source = {settings.sourceMapPath, settings.staticsIndexPath, settings.staticsDataPath};
    request.destination = {settings.destMapPath, destIndex, destData};
    // The rectangle's bounds go in the order minX, maxX, minY, maxY.
    request.placement = {{settings.minX, settings.maxX, settings.minY, settings.maxY},
                         settings.offX,
                         settings.offY,
                         settings.offZ};
    request.statics = mode;
    // The sizes the user gave for maps whose size the files do not tell.
    request.sourceGeometry = settings.sourceSize;
    request.destinationGeometry = settings.destSize;
    return request;
}

void TransplantPanel::Run(const CopySettings& settings) {
    TransplantRequest request =
        TransplantRequestFor(settings, indexEdit->text().toLocal8Bit().toStdString(),
                             dataEdit->text().toLocal8Bit().toStdString(), Mode());
    QString shown;
    QMessageBox::Icon icon = QMessageBox::Information;
    bool clientSet = false;
    const std::optional<ClientTiles> client = OpenClient(*clientEdit, parentWidget(), clientSet);
    if (clientSet && !client) {
        // The reason was already shown by OpenClient; nothing is run.
        return;
    }
    try {
        if (client) {
            request.tiles.client = &*client;
            request.tiles.missing = MissingTiles::Keep;
            // The check runs on a copy marked dryRun, so request is left unchanged for the real
            // run; it is copied before journalDirectory is set, so the check has none.
            TransplantRequest check = request;
            check.dryRun = true;
            TransplantSummary checked;
            // The dry run is given no ui, so it reports no progress.
            if (!BackgroundWork::RunFor(this, [&check, &checked](UserInterface&) {
                    checked = Transplant(check);
                })) {
                return;  // cancelled before anything was written
            }
            // The question appears only when the dry run produced a tile report and the report
            // lists something missing; declining ends Run before anything is written.
            if (checked.tiles && checked.tiles->AnythingMissing() &&
                !AskToContinue(MissingTilesQuestion(*checked.tiles), parentWidget())) {
                return;
            }
        }
        request.journalDirectory = JournalStore::DefaultDirectory();
        TransplantSummary summary;
        if (!BackgroundWork::RunFor(this, [&request, &summary](UserInterface& ui) {
                // The ui pointer is set only on this copy inside the work, so request, which
                // FormatTransplantSummary reads later, holds no pointer to ui.
                TransplantRequest withProgress = request;
                withProgress.ui = &ui;
                summary = Transplant(withProgress);
            })) {
            return;  // cancelled: every destination file got its old bytes back
        }
        // The terminal's columns mean nothing in the box's proportional font.
        QStringList lines;
        for (const QString& line :
             QString::fromLocal8Bit(FormatTransplantSummary(summary, request)).split('\n')) {
            lines.append(line.simplified());
        }
        shown = lines.join('\n');
    } catch (const TransplantError& failure) {
        shown = QString::fromLocal8Bit(failure.what());
        icon = QMessageBox::Warning;
    } catch (const JournalError& failure) {
        shown = QString::fromLocal8Bit(failure.what());
        icon = QMessageBox::Warning;
    }
    // Every path that reaches here has set shown, either to the summary or to the failure's text.
    ShowMessageBox(shown.trimmed(), icon, parentWidget());
}

}  // namespace kestrel
