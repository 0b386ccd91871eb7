/*
 * Checks the transplant panel of the main dialog: its mnemonics and place in the layout, a
 * transplant driven by the dialog's fields, the question asked when the destination client lacks
 * tiles, the size prompt for a map whose name gives no facet, and how a failure is reported. Each
 * test writes its inputs into a TempDir and points XDG_STATE_HOME there, then fills the fields and
 * presses a button. Boxes and questions are captured through SetMessageBoxHook and SetQuestionHook
 * instead of being shown, and each hook is reset to empty once the press returns. Output files are
 * compared byte for byte with ExpectedMapCopy and ExpectedTransplant.
 */
#include <stdlib.h>

#include <filesystem>
#include <vector>

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "formats/map_file.h"
#include "support/map_fixture.h"
#include "support/statics_model.h"
#include "support/temp_dir.h"
#include "ui/main_dialog.h"
#include "ui/message_box.h"
#include "ui/transplant_panel.h"
#include "sample/sample_client.h"
#include "sample/sample_world.h"
#include "ui_test_main.h"
#include "ui_test_support.h"

namespace kestrel::test {

namespace {

// The mnemonic letter of a control's text, lower case: the one after '&'.
QChar Mnemonic(const QString& text) {
    // Only the first '&' counts. For example, "&Transplant" gives 't'. A text with no '&', or one
    // that ends in '&', gives a null QChar, which the caller rejects.
    const qsizetype at = text.indexOf(QLatin1Char('&'));
    return at >= 0 && at + 1 < text.size() ? text[at + 1].toLower() : QChar();
}

}  // namespace

class TransplantPanelTest : public QObject {
    Q_OBJECT

private slots:
    void newControlsUseMnemonicsOfTheirOwnAndQuitStaysTheDefault() {
        MainDialog dialog;
        TransplantPanel* panel = dialog.TransplantBox();
        QVERIFY(panel != nullptr);
        // The three new buttons must each avoid these letters.
        const QString taken = QStringLiteral("msahq");
        QList<QChar> letters;
        // Each of the three buttons needs a mnemonic that is not in taken and not used by an
        // earlier button in this list.
        for (const QString& text : {panel->ReplaceButton()->text(), panel->AddButton()->text(),
                                    panel->TransplantButton()->text()}) {
            const QChar letter = Mnemonic(text);
            QVERIFY2(!letter.isNull(), qPrintable(text));
            QVERIFY2(!taken.contains(letter), qPrintable(text));
            QVERIFY2(!letters.contains(letter), qPrintable(text));
            letters.append(letter);
        }
        // Enter in the dialog presses the default button, so it must reach Quit and never
        // Transplant.
        QVERIFY(dialog.Button(MainDialog::kQuitButton)->isDefault());
        QVERIFY(!panel->TransplantButton()->isDefault());
        // The panel lies below the template, inside the dialog.
        QVERIFY(panel->geometry().top() >=
                dialog.Button(MainDialog::kQuitButton)->geometry().bottom());
        QVERIFY(dialog.rect().contains(panel->geometry()));
    }

    void theTransplantRunsFromTheFieldsAndReportsItsSummary() {
        TempDir dir;
        ::setenv("XDG_STATE_HOME", dir.File("state").c_str(), 1);
        // Both maps are two block columns long. Different pattern seeds make copied land show up
        // in the destination bytes.
        const Bytes sourceMap = PatternBytes(2 * test::kClassicBlockColumnBytes, 1);
        const Bytes destMap = PatternBytes(2 * test::kClassicBlockColumnBytes, 2);
        CellStatics sourceCells;
        // Three source statics, all within columns and rows 0 to 10, which is why the summary
        // reports 3 moved. Destination statics sit both inside and outside the target area.
        sourceCells[{1, 2}] = {{0x100, 10, 0}, {0x101, 12, 3}};
        sourceCells[{9, 9}] = {{0x102, 0, 0}};
        CellStatics destCells;
        destCells[{5, 6}] = {{0x200, 1, 0}};
        destCells[{20, 20}] = {{0x201, 2, 0}};
        const ModelPair source = EncodeStatics(sourceCells, MapGeometry{}, 1);
        const ModelPair dest = EncodeStatics(destCells, MapGeometry{}, 2);
        WriteBytes(dir.File("map0.mul"), sourceMap);
        WriteBytes(dir.File("staidx0.mul"), source.index);
        WriteBytes(dir.File("statics0.mul"), source.data);
        WriteBytes(dir.File("dest-map0.mul"), destMap);
        WriteBytes(dir.File("dest-staidx0.mul"), dest.index);
        WriteBytes(dir.File("dest-statics0.mul"), dest.data);

        MainDialog dialog;
        QVERIFY(ShowActive(dialog));
        const auto set = [&](SettingsField field, const std::string& text) {
            dialog.Edit(field)->setText(QString::fromStdString(text));
        };
        set(SettingsField::SourceMapPath, dir.File("map0.mul"));
        set(SettingsField::StaticsIndexPath, dir.File("staidx0.mul"));
        set(SettingsField::StaticsDataPath, dir.File("statics0.mul"));
        set(SettingsField::DestMapPath, dir.File("dest-map0.mul"));
        set(SettingsField::MaxX, "10");
        set(SettingsField::MaxY, "10");
        set(SettingsField::OffX, "4");
        set(SettingsField::OffY, "4");
        set(SettingsField::OffZ, "2");
        TransplantPanel* panel = dialog.TransplantBox();
        panel->IndexEdit()->setText(QString::fromStdString(dir.File("dest-staidx0.mul")));
        panel->DataEdit()->setText(QString::fromStdString(dir.File("dest-statics0.mul")));
        // Selects Add mode rather than Replace.
        panel->AddButton()->setChecked(true);

        QList<ShownMessage> shown;
        SetMessageBoxHook([&](const ShownMessage& message) { shown.append(message); });
        // Alt+T presses the button from wherever the focus is; a mnemonic
        // shows the button pressed for a moment before it clicks.
        QLineEdit* focus = dialog.Edit(SettingsField::OffZ);
        focus->setFocus(Qt::TabFocusReason);
        // Focus is in OffZ, yet Alt+T still reaches the Transplant button.
        QTest::keyClick(focus, Qt::Key_T, Qt::AltModifier);
        // The mnemonic click is delayed, so the check polls for the summary for up to 5 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 5000);
        SetMessageBoxHook({});
        QCOMPARE(shown[0].icon, QMessageBox::Information);
        QVERIFY2(shown[0].text.contains(QStringLiteral("statics moved: 3")),
                 qPrintable(shown[0].text));
        // 121 land cells are 11 columns times 11 rows, for coordinates 0 through 10.
        QVERIFY2(shown[0].text.contains(QStringLiteral("land cells copied: 121")),
                 qPrintable(shown[0].text));
        // These settings match the fields typed above, so the expected map is built from the same
        // rectangle and offsets.
        CopySettings settings;
        settings.maxX = settings.maxY = 10;
        settings.offX = settings.offY = 4;
        settings.offZ = 2;
        QCOMPARE(ReadBytes(dir.File("dest-map0.mul")),
                 ExpectedMapCopy(sourceMap, destMap, settings));
        ModelCounts counts;
        // The rectangle, offsets and flag mirror the panel's settings. The result is the whole
        // destination statics set expected after merging.
        const CellStatics expected =
            ExpectedTransplant(sourceCells, MapGeometry{}, destCells, MapGeometry{},
                               {0, 10, 0, 10, 4, 4, 2, true}, counts);
        QVERIFY(DecodeStatics(ReadBytes(dir.File("dest-staidx0.mul")),
                              ReadBytes(dir.File("dest-statics0.mul")), MapGeometry{}) == expected);
    }

    void aDestinationClientThatLacksTilesIsAskedAboutBeforeAnythingIsWritten() {
        TempDir dir;
        ::setenv("XDG_STATE_HOME", dir.File("state").c_str(), 1);
        SampleWorldOptions options;
        // Both worlds share the size and the map number 4, so their files are named map4.mul,
        // staidx4.mul and statics4.mul. Only their seeds differ.
        options.geometry = {1448, 1448};
        options.mapNumber = 4;
        for (const auto& [name, seed] : {std::pair{"from", 7u}, std::pair{"to", 8u}}) {
            std::filesystem::create_directories(dir.File(name));
            options.seed = seed;
            WriteSampleWorld(dir.File(name), options);
        }
        // Only the destination folder gets client files, in the newer tile-data layout.
        WriteSampleClient(dir.File("to"), {TileDataLayout::Newer, true});

        MainDialog dialog;
        QVERIFY(ShowActive(dialog));
        const auto set = [&](SettingsField field, const std::string& text) {
            dialog.Edit(field)->setText(QString::fromStdString(text));
        };
        set(SettingsField::SourceMapPath, dir.File("from/map4.mul"));
        set(SettingsField::StaticsIndexPath, dir.File("from/staidx4.mul"));
        set(SettingsField::StaticsDataPath, dir.File("from/statics4.mul"));
        set(SettingsField::DestMapPath, dir.File("to/map4.mul"));
        set(SettingsField::MinX, "0");
        set(SettingsField::MaxX, "127");
        set(SettingsField::MinY, "0");
        set(SettingsField::MaxY, "95");
        set(SettingsField::OffX, "0");
        set(SettingsField::OffY, "0");
        set(SettingsField::OffZ, "0");
        TransplantPanel* panel = dialog.TransplantBox();
        panel->IndexEdit()->setText(QString::fromStdString(dir.File("to/staidx4.mul")));
        panel->DataEdit()->setText(QString::fromStdString(dir.File("to/statics4.mul")));
        panel->ClientEdit()->setText(QString::fromStdString(dir.File("to")));
        // Snapshots the three destination files, so "nothing written" and "something written" can
        // be checked by comparing bytes.
        const auto files = [&] {
            return std::vector<Bytes>{ReadBytes(dir.File("to/map4.mul")),
                                      ReadBytes(dir.File("to/staidx4.mul")),
                                      ReadBytes(dir.File("to/statics4.mul"))};
        };
        const std::vector<Bytes> before = files();

        QList<ShownMessage> asked;
        bool answer = false;
        // Every question is recorded and answered with the current value of answer; false cancels.
        SetQuestionHook([&](const ShownMessage& message) {
            asked.append(message);
            return answer;
        });
        QList<ShownMessage> shown;
        SetMessageBoxHook([&](const ShownMessage& message) { shown.append(message); });
        // Cancel: neither the transplant nor Copy Map writes anything.
        panel->TransplantButton()->click();
        dialog.Button(MainDialog::kCopyMapButton)->click();
        QCOMPARE(asked.size(), 2);
        for (const ShownMessage& question : asked) {
            QVERIFY2(question.text.contains(QStringLiteral("land 0x0004 no art")),
                     qPrintable(question.text));
        }
        // Only the transplant's question, the first one, is checked for the missing item tile.
        QVERIFY2(asked[0].text.contains(QStringLiteral("item 0x0CCE no art")),
                 qPrintable(asked[0].text));
        QCOMPARE(shown.size(), 0);
        QVERIFY(files() == before);
        // Continue: the transplant is made and its summary shown.
        answer = true;
        panel->TransplantButton()->click();
        SetQuestionHook({});
        SetMessageBoxHook({});
        QCOMPARE(asked.size(), 3);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].icon, QMessageBox::Information);
        QVERIFY(files() != before);
    }

    void theSizeGivenForAMapThatFitsTwoFacetsIsTheOneTransplanted() {
        // A source map of Malas's length under a name that tells no facet:
        // the dialog asks, and the transplant reads the map at the size given.
        constexpr MapGeometry kMalas{2560, 2048};
        TempDir dir;
        ::setenv("XDG_STATE_HOME", dir.File("state").c_str(), 1);
        // The source map holds kMalas's full block count, while the destination holds two block
        // columns.
        const Bytes sourceMap = PatternBytes(static_cast<std::size_t>(kMalas.BlockCount()) *
                                                 kMapBlockBytes, 3);
        const Bytes destMap = PatternBytes(2 * test::kClassicBlockColumnBytes, 4);
        const ModelPair source = EncodeStatics({}, kMalas, 3);
        const ModelPair dest = EncodeStatics({}, MapGeometry{}, 4);
        WriteBytes(dir.File("island.mul"), sourceMap);
        WriteBytes(dir.File("staidx.mul"), source.index);
        WriteBytes(dir.File("statics.mul"), source.data);
        WriteBytes(dir.File("dest-map0.mul"), destMap);
        WriteBytes(dir.File("dest-staidx0.mul"), dest.index);
        WriteBytes(dir.File("dest-statics0.mul"), dest.data);

        MainDialog dialog;
        QVERIFY(ShowActive(dialog));
        const auto set = [&](SettingsField field, const std::string& text) {
            dialog.Edit(field)->setText(QString::fromStdString(text));
        };
        set(SettingsField::SourceMapPath, dir.File("island.mul"));
        set(SettingsField::StaticsIndexPath, dir.File("staidx.mul"));
        set(SettingsField::StaticsDataPath, dir.File("statics.mul"));
        set(SettingsField::DestMapPath, dir.File("dest-map0.mul"));
        // Columns past 2047 are in the map only at Malas's width.
        set(SettingsField::MinX, "2500");
        set(SettingsField::MaxX, "2510");
        set(SettingsField::MinY, "0");
        set(SettingsField::MaxY, "10");
        for (const SettingsField field : {SettingsField::OffX, SettingsField::OffY,
                                          SettingsField::OffZ}) {
            set(field, "0");
        }
        TransplantPanel* panel = dialog.TransplantBox();
        panel->IndexEdit()->setText(QString::fromStdString(dir.File("dest-staidx0.mul")));
        panel->DataEdit()->setText(QString::fromStdString(dir.File("dest-statics0.mul")));

        int asked = 0;
        // The button's handler waits inside the input dialog's own event loop. This timer runs
        // within that loop every 20 ms and accepts whatever QInputDialog is modal at the time.
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto* question = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
                ++asked;
                question->accept();  // the first choice, Malas
            }
        });
        answer.start(20);
        QList<ShownMessage> shown;
        SetMessageBoxHook([&](const ShownMessage& message) { shown.append(message); });
        panel->TransplantButton()->click();
        SetMessageBoxHook({});
        answer.stop();
        // The size must be asked once and only once.
        QCOMPARE(asked, 1);
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].icon == QMessageBox::Information, qPrintable(shown[0].text));
        // The source is read at kMalas's width and height, copying columns 2500 to 2510 and rows 0
        // to 10 with zero offsets.
        QCOMPARE(ReadBytes(dir.File("dest-map0.mul")),
                 ExpectedMapCopy(sourceMap, {kMalas.width, kMalas.height}, destMap,
                                 {6144, 4096}, Rectangle(2500, 2510, 0, 10, 0, 0, 0)));
    }

    void aFailureIsShownAndNothingChanges() {
        TempDir dir;
        ::setenv("XDG_STATE_HOME", dir.File("state").c_str(), 1);
        // The source and destination maps are each one block column long.
        WriteBytes(dir.File("map0.mul"), PatternBytes(test::kClassicBlockColumnBytes, 1));
        const Bytes destMap = PatternBytes(test::kClassicBlockColumnBytes, 2);
        WriteBytes(dir.File("dest-map0.mul"), destMap);
        MainDialog dialog;
        QVERIFY(ShowActive(dialog));
        dialog.Edit(SettingsField::SourceMapPath)
            ->setText(QString::fromStdString(dir.File("map0.mul")));
        dialog.Edit(SettingsField::DestMapPath)
            ->setText(QString::fromStdString(dir.File("dest-map0.mul")));
        // The statics index points to a file that does not exist, and the statics data field is
        // left empty.
        dialog.TransplantBox()->IndexEdit()->setText(QString::fromStdString(dir.File("missing.mul")));
        QList<ShownMessage> shown;
        SetMessageBoxHook([&](const ShownMessage& message) { shown.append(message); });
        dialog.TransplantBox()->TransplantButton()->click();
        SetMessageBoxHook({});
        // A single warning that names the missing file is expected.
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].icon, QMessageBox::Warning);
        QVERIFY2(shown[0].text.contains(QStringLiteral("missing.mul")), qPrintable(shown[0].text));
        // The destination map must be byte for byte as it was written.
        QCOMPARE(ReadBytes(dir.File("dest-map0.mul")), destMap);
    }
};

// ui_test_main's suite table calls this under the name "transplant".
int RunTransplantPanelTests(int argc, char** argv) {
    TransplantPanelTest test;
    return QTest::qExec(&test, argc, argv);
}

}  // namespace kestrel::test

#include "transplant_panel_test.moc"
