/*
 * Qt Test cases check how the main dialog's fields behave. They cover remembering field values
 * between dialog instances, the Reset Fields menu action, opening the help guide, picking client
 * map and statics files out of a folder, filling source or destination fields from a folder,
 * dropping a file onto an edit, and the "..." choosers beside path edits. init runs before every
 * test and clears remembered fields, so each dialog opens with the defaults. RunFieldHelpersTests
 * runs every private slot through QTest::qExec and returns zero only when all of them pass.
 */
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QUrl>

#include "operations/settings_fields.h"
#include "support/temp_dir.h"
#include "ui/context_help.h"
#include "ui/main_dialog.h"
#include "ui/path_fields.h"
#include "ui/remembered_fields.h"
#include "ui/transplant_panel.h"
#include "ui_test_main.h"
#include "ui_test_support.h"

namespace kestrel::test {

namespace {

// Records the URLs that the desktop is asked to open.
class OpenedUrls : public QObject {
    Q_OBJECT

public:
    // One entry per Open call, in call order, so a test can check both how many URLs were opened
    // and which ones.
    QList<QUrl> urls;

public slots:
    // QDesktopServices::setUrlHandler looks this slot up by the name "Open", so renaming it breaks
    // the handler installed in the help test.
    void Open(const QUrl& url) { urls.append(url); }
};

// Full path of a file in the temporary directory with native separators, the form the dialog
// writes into its path edits.
QString Native(const TempDir& directory, const char* name) {
    return QDir::toNativeSeparators(QString::fromStdString(directory.File(name)));
}

// Matches the exact action text, including the & mnemonic; returns nullptr when nothing matches,
// so the caller's QVERIFY fails instead of crashing.
QAction* MenuAction(const MainDialog& dialog, const QString& text) {
    for (QAction* action : dialog.WindowMenu()->actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

}  // namespace

class FieldHelpersTest : public QObject {
    Q_OBJECT

private slots:
    // Without this, values remembered by an earlier test's dialog would show up in the next test's
    // dialog.
    void init() { ForgetFields(); }

    // The inner block destroys the first dialog before the second is built, so the second can only
    // see what the first left remembered. The typed values include surrounding spaces and
    // non-numeric text in a numeric field, and they must come back unchanged.
    void fieldsAreRememberedAndResetPutsBackTheDefaults() {
        const QString typed[] = {QStringLiteral(" shard/out.wsc "), QStringLiteral("42"),
                                 QStringLiteral("not a number")};
        {
            MainDialog first;
            QVERIFY(ShowActive(first));
            first.Edit(SettingsField::ItemsPath)->setText(typed[0]);
            first.Edit(SettingsField::MaxX)->setText(typed[1]);
            first.Edit(SettingsField::OffZ)->setText(typed[2]);
            first.TransplantBox()->IndexEdit()->setText(QStringLiteral("to/staidx0.mul"));
            first.TransplantBox()->DataEdit()->setText(QStringLiteral("to/statics0.mul"));
            first.TransplantBox()->ClientEdit()->setText(QStringLiteral("client"));
            first.TransplantBox()->AddButton()->setChecked(true);
            first.Button(MainDialog::kQuitButton)->click();
            QVERIFY(!first.isVisible());
        }
        MainDialog second;
        QVERIFY(ShowActive(second));
        QCOMPARE(second.Edit(SettingsField::ItemsPath)->text(), typed[0]);
        QCOMPARE(second.Edit(SettingsField::MaxX)->text(), typed[1]);
        QCOMPARE(second.Edit(SettingsField::OffZ)->text(), typed[2]);
        // MinX was never edited, so it keeps its default text "0".
        QCOMPARE(second.Edit(SettingsField::MinX)->text(), QStringLiteral("0"));
        // The transplant box is remembered too.
        QCOMPARE(second.TransplantBox()->IndexEdit()->text(), QStringLiteral("to/staidx0.mul"));
        QCOMPARE(second.TransplantBox()->DataEdit()->text(), QStringLiteral("to/statics0.mul"));
        QCOMPARE(second.TransplantBox()->ClientEdit()->text(), QStringLiteral("client"));
        QVERIFY(second.TransplantBox()->AddButton()->isChecked());

        QAction* reset = MenuAction(second, QStringLiteral("&Reset Fields"));
        QVERIFY(reset != nullptr);
        reset->trigger();
        // A default-constructed CopySettings passed through FieldText gives the expected text for
        // every field, so this check follows any change to the defaults.
        const CopySettings defaults;
        for (const FieldDescription& field : kSettingsFields) {
            QCOMPARE(second.Edit(field.field)->text(),
                     QString::fromStdString(FieldText(defaults, field.field)));
        }
        QCOMPARE(second.TransplantBox()->IndexEdit()->text(), QString());
        QCOMPARE(second.TransplantBox()->DataEdit()->text(), QString());
        QCOMPARE(second.TransplantBox()->ClientEdit()->text(), QString());
        // Reset also sets the transplant box back to Replace, undoing the Add choice made in the
        // first dialog.
        QVERIFY(second.TransplantBox()->ReplaceButton()->isChecked());
        // The defaults are what the next run remembers.
        second.close();
        MainDialog third;
        QVERIFY(ShowActive(third));
        // The third dialog must read the default items.wsc rather than typed[0], which shows the
        // reset values were stored as well.
        QCOMPARE(third.Edit(SettingsField::ItemsPath)->text(), QStringLiteral("items.wsc"));
    }

    // An empty temporary directory becomes the current directory so that no guide page is found
    // there. File URLs are routed to OpenedUrls, so nothing is actually opened on the desktop.
    void helpWithoutAPageHereOpensTheInstalledGuide() {
        TempDir directory;
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(QString::fromStdString(directory.Path().string())));
        OpenedUrls desktop;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "Open");
        MainDialog dialog;
        const bool shown = ShowActive(dialog);
        MessageRecorder recorder;
        dialog.Button(MainDialog::kHelpButton)->click();
        // The handler and the working directory are restored before any QVERIFY, because a failing
        // QVERIFY returns at once and would otherwise leave them changed for later tests.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QDir::setCurrent(previous);
        QVERIFY(shown);

        // The test program sits in bin/ of the build tree, beside the guide's
        // share/ tree, as the installed program does.
        const QString guide = ManualPath(QCoreApplication::applicationDirPath());
        QVERIFY2(QFileInfo(guide).isFile(), qPrintable(guide));
        // Exactly one URL must be opened: the guide beside the program, with the main-dialog
        // fragment, and no message box may be recorded.
        QCOMPARE(desktop.urls.size(), 1);
        QCOMPARE(desktop.urls[0].toLocalFile(), guide);
        QCOMPARE(desktop.urls[0].fragment(), QStringLiteral("main-dialog"));
        QVERIFY(recorder.messages.isEmpty());
    }

    // Each row lists the files to create, the preferred facet number, and the expected map,
    // statics index and statics data names, where an empty name means nothing should be found.
    void clientFolderFilesAreFoundInAnyCase_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("preferred");
        QTest::addColumn<QStringList>("found");  // map, index, data
        QTest::newRow("classic names") << QStringList{"map0.mul", "staidx0.mul", "statics0.mul"}
                                       << 0
                                       << QStringList{"map0.mul", "staidx0.mul", "statics0.mul"};
        // Names match in any letter case, and the result keeps the case found on disk.
        QTest::newRow("any case") << QStringList{"MAP0.MUL", "StaIdx0.Mul", "STATICS0.mul"} << 0
                                  << QStringList{"MAP0.MUL", "StaIdx0.Mul", "STATICS0.mul"};
        QTest::newRow("uop map")
            << QStringList{"map0LegacyMUL.uop", "staidx0.mul", "statics0.mul"} << 0
            << QStringList{"map0LegacyMUL.uop", "staidx0.mul", "statics0.mul"};
        // With both map0 files present, the .mul file wins over the .uop file. statics0.mul is
        // missing, so only the data slot is empty: each file is looked up on its own.
        QTest::newRow("mul before uop")
            << QStringList{"map0LegacyMUL.uop", "map0.mul", "staidx0.mul"} << 0
            << QStringList{"map0.mul", "staidx0.mul", ""};
        QTest::newRow("preferred facet")
            << QStringList{"map0.mul", "map2.mul", "staidx2.mul", "statics2.mul"} << 2
            << QStringList{"map2.mul", "staidx2.mul", "statics2.mul"};
        // With facet 0 absent, the lowest facet, 1, is chosen even though map3.mul is created
        // first. Facet 1 has no statics data file, so that slot stays empty.
        QTest::newRow("lowest facet without the preferred")
            << QStringList{"map3.mul", "map1.mul", "staidx1.mul"} << 0
            << QStringList{"map1.mul", "staidx1.mul", ""};
        // The statics files exist, yet all three slots come back empty when no map file matches;
        // mapx.mul does not count as a map.
        QTest::newRow("no map") << QStringList{"staidx0.mul", "statics0.mul", "mapx.mul"} << 0
                                << QStringList{"", "", ""};
    }
    void clientFolderFilesAreFoundInAnyCase() {
        QFETCH(QStringList, files);
        QFETCH(int, preferred);
        QFETCH(QStringList, found);
        TempDir folder;
        for (const QString& file : files) {
            // Each name becomes a one-byte file; only the file's presence matters to
            // FindClientFiles.
            WriteText(folder.File(file.toStdString()), "x");
        }
        const QString path = QString::fromStdString(folder.Path().string());
        const ClientFolderFiles result = FindClientFiles(path, preferred);
        // Turns an expected bare name into the full native path, and keeps an empty name as an
        // empty QString, matching the form FindClientFiles returns.
        const auto expected = [&](const QString& name) {
            return name.isEmpty() ? QString() : QDir::toNativeSeparators(QDir(path).filePath(name));
        };
        QCOMPARE(result.map, expected(found[0]));
        QCOMPARE(result.staticsIndex, expected(found[1]));
        QCOMPARE(result.staticsData, expected(found[2]));
    }

    void aClientFolderFillsTheSourceOrTheDestination() {
        TempDir folder;
        // The folder holds facet 2, with a capitalised Map2.mul, and also map0.mul, so the source
        // and destination fills can pick different facets.
        for (const char* name : {"Map2.mul", "staidx2.mul", "statics2.mul", "map0.mul"}) {
            WriteText(folder.File(name), "x");
        }
        MainDialog dialog;
        QVERIFY(ShowActive(dialog));
        const QString path = QString::fromStdString(folder.Path().string());
        // The source map field already names facet 2 when the fill runs. The fill then takes
        // Map2.mul, in its on-disk case, over the lower map0.mul.
        dialog.Edit(SettingsField::SourceMapPath)->setText(QStringLiteral("old/map2.mul"));
        dialog.FillSourceFromFolder(path);
        QCOMPARE(dialog.Edit(SettingsField::SourceMapPath)->text(), Native(folder, "Map2.mul"));
        QCOMPARE(dialog.Edit(SettingsField::StaticsIndexPath)->text(),
                 Native(folder, "staidx2.mul"));
        QCOMPARE(dialog.Edit(SettingsField::StaticsDataPath)->text(),
                 Native(folder, "statics2.mul"));
        // Only the destination map field is checked; it gets map0.mul from the same folder.
        dialog.FillDestinationFromFolder(path);
        QCOMPARE(dialog.Edit(SettingsField::DestMapPath)->text(), Native(folder, "map0.mul"));

        TempDir empty;
        MessageRecorder recorder;
        // A folder with no map files produces exactly one message and leaves the destination field
        // as it was.
        dialog.FillDestinationFromFolder(QString::fromStdString(empty.Path().string()));
        QCOMPARE(recorder.messages.size(), 1);
        QCOMPARE(dialog.Edit(SettingsField::DestMapPath)->text(), Native(folder, "map0.mul"));
    }

    void aFileDroppedOnAFieldFillsIt() {
        MainDialog dialog;
        QVERIFY(ShowActive(dialog));
        QLineEdit* edit = dialog.Edit(SettingsField::StaticsDataPath);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QStringLiteral("/srv/client/statics0.mul"))});
        const QPoint at = edit->rect().center();
        // The enter event must be accepted, since a real drag only drops on a widget that accepted
        // its enter; the drop then writes the local path into the edit.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit, &drop);
        QCOMPARE(edit->text(), QStringLiteral("/srv/client/statics0.mul"));
    }

    // A field gets a chooser exactly when its description has a path. The chooser sits on the same
    // top line as its edit and starts to the right of it.
    void everyPathFieldHasAChooserAfterTheTemplatesControls() {
        MainDialog dialog;
        QVERIFY(ShowActive(dialog));
        for (const FieldDescription& field : kSettingsFields) {
            QPushButton* chooser = dialog.ChooseButton(field.field);
            QCOMPARE(chooser != nullptr, field.path != nullptr);
            if (chooser != nullptr) {
                const QRect edit = dialog.Edit(field.field)->geometry();
                QCOMPARE(chooser->geometry().top(), edit.top());
                QVERIFY(chooser->geometry().left() > edit.right());
            }
        }
    }
};

int RunFieldHelpersTests(int argc, char** argv) {
    FieldHelpersTest test;
    return QTest::qExec(&test, argc, argv);
}

}  // namespace kestrel::test

#include "field_helpers_test.moc"
