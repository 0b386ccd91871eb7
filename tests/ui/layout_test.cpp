/*
 * Qt Test cases check the dialog layouts. They cover converting dialog units to pixels, building a
 * dialog from a ControlTemplate array, where the main dialog's controls sit and how it grows when
 * resized, its default field values and initial focus, the contents of its window menu, and the
 * About box. Small helpers find the control a template row stands for, check that labels are wide
 * enough for their text, and flatten a menu into its action texts. init clears remembered fields
 * so each test starts from the defaults, and RunLayoutTests runs every slot through QTest::qExec.
 */
#include <QApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "ui/about_dialog.h"
#include "ui/dialog_template.h"
#include "ui/dialog_units.h"
#include "ui/main_dialog.h"
#include "ui/transplant_panel.h"
#include "ui/map_views_panel.h"
#include "ui/remembered_fields.h"
#include "ui_test_main.h"
#include "ui_test_support.h"

namespace kestrel::test {

namespace {

// The widget a template row stands for: an edit or button by its name, a
// group box or label by its text.
QWidget* FindControl(QDialog& dialog, const QString& key) {
    // Edits and buttons are found by object name, which follows the "edit<id>" and "button<id>"
    // form the template test checks. Any other key is matched first against group-box titles, then
    // against label texts; the first match is returned, or nullptr when none matches.
    if (key.startsWith(QLatin1String("edit")) || key.startsWith(QLatin1String("button"))) {
        return dialog.findChild<QWidget*>(key);
    }
    for (QGroupBox* box : dialog.findChildren<QGroupBox*>()) {
        if (box->title() == key) {
            return box;
        }
    }
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->text() == key) {
            return label;
        }
    }
    return nullptr;
}

// Labels may be wider than the template where the font needs it; their text
// must be shown whole.
void VerifyLabelsShowTheirWholeText(QDialog& dialog) {
    // The width needed is measured with the dialog's own font, and the label's text goes into the
    // failure message so the failing label can be identified.
    const QFontMetrics metrics(dialog.font());
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        QVERIFY2(label->width() >= metrics.horizontalAdvance(label->text()),
                 qPrintable(label->text()));
    }
}

// Returning an empty About text is what removes both the About item and the separator before it
// from the window menu, as windowMenuGetsNoAboutItemWhenItsTextIsEmpty checks.
class AboutTextlessDialog : public MainDialog {
protected:
    QString AboutMenuText() const override { return QString(); }
};

// Each separator is recorded as "-", so comparing the lists also checks where the separators are.
QStringList ActionTexts(const QMenu& menu) {
    QStringList texts;
    for (const QAction* action : menu.actions()) {
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return texts;
}

}  // namespace

class LayoutTest : public QObject {
    Q_OBJECT

private slots:
    // Each test opens the dialog with the defaults, whatever an earlier one
    // left remembered.
    void init() { ForgetFields(); }

    // Each row gives the font's character width and height, a rectangle in dialog units and the
    // pixel rectangle it must become.
    void dialogUnitsConvertEachEdgeWithTheFontMetrics_data() {
        QTest::addColumn<int>("charWidth");
        QTest::addColumn<int>("charHeight");
        QTest::addColumn<QRect>("units");
        QTest::addColumn<QRect>("pixels");
        // Halves round up; widths come from the converted edges.
        QTest::newRow("8-point MS Sans Serif")
            << 6 << 13 << QRect(57, 16, 114, 12) << QRect(86, 26, 171, 20);
        // Worked example: x 57*7/4 = 99.75 rounds to 100, the right edge 171*7/4 = 299.25 rounds
        // to 299, so the width is 299-100 = 199 rather than 114*7/4 = 199.5 rounded on its own.
        QTest::newRow("wider font") << 7 << 13 << QRect(57, 16, 114, 12) << QRect(100, 26, 199, 20);
        QTest::newRow("larger font")
            << 8 << 16 << QRect(57, 16, 114, 12) << QRect(114, 32, 228, 24);
        // x 1*6/4 = 1.5 rounds up to 2 and the right edge 2*6/4 = 3, giving width 1. y 1*13/8
        // rounds to 2 and the bottom 2*13/8 = 3.25 rounds to 3, giving height 1.
        QTest::newRow("edges rounded apart") << 6 << 13 << QRect(1, 1, 1, 1) << QRect(2, 2, 1, 1);
    }
    void dialogUnitsConvertEachEdgeWithTheFontMetrics() {
        QFETCH(int, charWidth);
        QFETCH(int, charHeight);
        QFETCH(QRect, units);
        QFETCH(QRect, pixels);
        // Built here straight from character sizes; the other tests build DialogUnits from a font.
        const DialogUnits converter(charWidth, charHeight);
        QCOMPARE(converter.Rect(units.x(), units.y(), units.width(), units.height()), pixels);
    }

    // Labels are checked only for position and minimum width, because they may grow to fit their
    // text. Every other control must match its converted template rectangle exactly. The minimum
    // size equals the maximum size, so the built dialog cannot be resized.
    void aDialogTemplatePlacesEachControlInDialogUnitsInTemplateOrder() {
        const ControlTemplate controls[] = {
            {ControlKind::GroupBox, kNoControlId, "Frame", 4, 4, 100, 40},
            {ControlKind::Label, kNoControlId, "Name:", 8, 16, 30, 8},
            {ControlKind::Edit, 71, "", 40, 14, 60, 12},
            {ControlKind::PushButton, 72, "&Go", 110, 4, 40, 14},
            {ControlKind::DefaultPushButton, 73, "&Stop", 110, 24, 40, 14},
        };
        QDialog dialog;
        const std::vector<QWidget*> created =
            BuildDialog(dialog, QStringLiteral("Template"), 160, 50, controls);
        QVERIFY(ShowActive(dialog));
        const DialogUnits units(dialog.font());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Template"));
        QCOMPARE(dialog.minimumSize(), units.Size(160, 50));
        QCOMPARE(dialog.maximumSize(), units.Size(160, 50));
        QCOMPARE(created.size(), std::size(controls));
        for (std::size_t i = 0; i < created.size(); ++i) {
            const ControlTemplate& control = controls[i];
            const QRect rect = units.Rect(control.x, control.y, control.width, control.height);
            if (control.kind == ControlKind::Label) {
                QCOMPARE(created[i]->pos(), rect.topLeft());
                QVERIFY(created[i]->width() >= rect.width());
            } else {
                QCOMPARE(created[i]->geometry(), rect);
            }
        }
        // Edit and button ids turn into object names, which is how FindControl and the main dialog
        // tests find these controls.
        QCOMPARE(created[2]->objectName(), QStringLiteral("edit71"));
        QCOMPARE(created[3]->objectName(), QStringLiteral("button72"));
        QVERIFY(static_cast<QPushButton*>(created[4])->isDefault());
        // Tab order is template order.
        created[2]->setFocus();
        QTest::keyClick(created[2], Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), created[3]);
        QTest::keyClick(created[3], Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), created[4]);
    }

    // Whatever the font: every edit and button lies inside the dialog, none
    // overlaps another, every edit lies inside a group box and has a label at
    // its left on the same line.
    void mainDialogControlsLieInsideItAndApart() {
        MainDialog dialog;
        QVERIFY(ShowActive(dialog));
        // Geometries in the dialog's coordinates, for the transplant panel's
        // controls as much as for the template's.
        const auto inDialog = [&](const QWidget* widget) {
            // Transplant panel controls are children of the panel, so their own geometry is
            // relative to the panel; mapping to the dialog makes every rectangle comparable.
            return QRect(widget->mapTo(&dialog, QPoint(0, 0)), widget->size());
        };
        QList<QWidget*> controls;
        // Only direct children are collected here, so the transplant panel's edits do not count
        // toward the 22 checked below.
        for (QLineEdit* edit : dialog.findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly)) {
            controls.append(edit);
        }
        for (QPushButton* button : dialog.findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
            controls.append(button);
        }
        // The template's 17 and a "..." button beside each of the five paths,
        // then the transplant's controls and the map views.
        QCOMPARE(controls.size(), 22);
        // Radio buttons and the transplant edits are added after the count check, found through
        // the whole widget tree, so they are checked for position and overlap too.
        for (QRadioButton* radio : dialog.findChildren<QRadioButton*>()) {
            controls.append(radio);
        }
        for (QLineEdit* edit : dialog.TransplantBox()->findChildren<QLineEdit*>()) {
            controls.append(edit);
        }
        controls.append(dialog.TransplantBox()->TransplantButton());
        controls.append(dialog.Views());
        const QRect inside = dialog.rect();
        // Every pair of controls is tested in both orders; a control is skipped only against
        // itself.
        for (QWidget* control : controls) {
            QVERIFY2(inside.contains(inDialog(control)), qPrintable(control->objectName()));
            for (QWidget* other : controls) {
                QVERIFY2(control == other || !inDialog(control).intersects(inDialog(other)),
                         qPrintable(control->objectName() + " / " + other->objectName()));
            }
        }
        // This search is recursive, so transplant edits also need an enclosing group box. A label
        // counts only if it starts left of the edit and its vertical span strictly overlaps the
        // edit's.
        for (QLineEdit* edit : dialog.findChildren<QLineEdit*>()) {
            const QRect field = inDialog(edit);
            bool framed = false;
            for (QGroupBox* box : dialog.findChildren<QGroupBox*>()) {
                framed = framed || inDialog(box).contains(field);
            }
            QVERIFY2(framed, qPrintable(edit->objectName()));
            bool labelled = false;
            for (QLabel* label : dialog.findChildren<QLabel*>()) {
                const QRect text = inDialog(label);
                labelled = labelled || (text.left() < field.left() && text.top() < field.bottom() &&
                                        text.bottom() > field.top());
            }
            QVERIFY2(labelled, qPrintable(edit->objectName()));
        }
    }

    void mainDialogHasTheTemplatesControlsAndGrowsIntoItsMapViews() {
        MainDialog dialog;
        QVERIFY(ShowActive(dialog));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Kestrel"));
        // Resizable, so maximise is offered as well as minimise and close.
        const QSize form =
            DialogUnits(dialog.font()).Size(315, 151 + TransplantPanel::kHeightUnits);
        // The expected form height is the template's 151 units plus the transplant panel's height,
        // and the minimum height may not exceed it.
        QVERIFY(dialog.minimumSize().height() <= form.height());
        QCOMPARE(dialog.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        const Qt::WindowFlags flags = dialog.windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::MSWindowsFixedSizeDialogHint));
        // The map views take the room the window gains; the fields stay.
        QWidget* views = dialog.Views();
        const QRect quit = dialog.Button(MainDialog::kQuitButton)->geometry();
        const QSize before = views->size();
        // processEvents lets the layout apply the resize before the sizes are read.
        dialog.resize(dialog.size() + QSize(200, 150));
        QApplication::processEvents();
        // All of the 200 by 150 pixels gained goes to the map views, while the Quit button keeps
        // its exact geometry.
        QCOMPARE(views->size(), before + QSize(200, 150));
        QCOMPARE(dialog.Button(MainDialog::kQuitButton)->geometry(), quit);
        QVERIFY(views->geometry().left() > quit.right());

        // Direct children only: the template's own group boxes, labels and edits, not those inside
        // the transplant panel.
        QCOMPARE(dialog.findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly).size(), 3);
        QCOMPARE(dialog.findChildren<QLabel*>(Qt::FindDirectChildrenOnly).size(), 13);
        QCOMPARE(dialog.findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly).size(), 12);
        QStringList buttons;
        for (QPushButton* button : dialog.findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
            // The "..." choosers are skipped so the list holds only the template's buttons, with
            // the default button marked.
            if (button->text() == QLatin1String("...")) {
                continue;
            }
            buttons.append(button->text() +
                           (button->isDefault() ? QStringLiteral(" (default)") : QString()));
        }
        QCOMPARE(buttons,
                 QStringList({"Copy &Map", "Copy &Statics", "&About", "&Help", "&Quit (default)"}));
        VerifyLabelsShowTheirWholeText(dialog);
    }

    void mainDialogOpensWithTheDefaultsAndTheFocusInTheStaticsIndexField() {
        MainDialog dialog;
        QVERIFY(ShowActive(dialog));
        // Each field in its own edit, as the settings record's defaults read.
        const CopySettings defaults;
        for (const FieldDescription& field : kSettingsFields) {
            QLineEdit* edit = dialog.Edit(field.field);
            // Each edit's object name is "edit" followed by MainDialog::EditId for its field.
            QCOMPARE(edit->objectName(), QStringLiteral("edit%1").arg(MainDialog::EditId(field.field)));
            QCOMPARE(edit->text(), QString::fromStdString(FieldText(defaults, field.field)));
        }
        // edit1000 must have the focus with all its text selected, so typing replaces the default
        // text.
        QLineEdit* first = dialog.findChild<QLineEdit*>(QStringLiteral("edit1000"));
        QCOMPARE(QApplication::focusWidget(), first);
        QCOMPARE(first->selectedText(), first->text());
        // The window icon must offer both 16 and 32 pixel sizes.
        const QList<QSize> iconSizes = dialog.windowIcon().availableSizes();
        QVERIFY(iconSizes.contains(QSize(16, 16)));
        QVERIFY(iconSizes.contains(QSize(32, 32)));
    }

    void windowMenuEndsWithASeparatorAndTheAboutItem() {
        MainDialog dialog;
        dialog.show();
        QCOMPARE(ActionTexts(*dialog.WindowMenu()),
                 QStringList({"&Undo Last Copy", "-", "&Close", "&Reset Fields", "-",
                              "&About Kestrel..."}));
    }

    void windowMenuGetsNoAboutItemWhenItsTextIsEmpty() {
        AboutTextlessDialog dialog;
        dialog.show();
        QCOMPARE(ActionTexts(*dialog.WindowMenu()),
                 QStringList({"&Undo Last Copy", "-", "&Close", "&Reset Fields"}));
    }

    // The About box has a fixed size of 235 by 55 dialog units, and its labels are found by texts
    // built from the version macros.
    void aboutBoxFollowsItsTemplate() {
        AboutDialog about;
        QVERIFY(ShowActive(about));
        const DialogUnits units(about.font());
        QCOMPARE(about.windowTitle(), QStringLiteral("About Kestrel"));
        QCOMPARE(about.minimumSize(), units.Size(235, 55));
        QCOMPARE(about.maximumSize(), units.Size(235, 55));

        // The version and the year come from the project's version record.
        QWidget* version = FindControl(about, QStringLiteral("Kestrel Version %1.%2")
                                                  .arg(KESTREL_VERSION_MAJOR)
                                                  .arg(KESTREL_VERSION_MINOR));
        QVERIFY(version != nullptr);
        QCOMPARE(version->pos(), units.Rect(40, 10, 119, 8).topLeft());
        QWidget* copyright = FindControl(
            about, QStringLiteral("(C) %1 The Kestrel developers").arg(KESTREL_RELEASE_YEAR));
        QVERIFY(copyright != nullptr);
        QCOMPARE(copyright->pos(), units.Rect(40, 25, 119, 8).topLeft());
        VerifyLabelsShowTheirWholeText(about);

        // The OK button is template control 1, is the default button and has the focus when the
        // box opens.
        auto* ok = about.findChild<QPushButton*>(QStringLiteral("button1"));
        QVERIFY(ok != nullptr);
        QCOMPARE(ok->text(), QStringLiteral("OK"));
        QVERIFY(ok->isDefault());
        QCOMPARE(ok->geometry(), units.Rect(178, 7, 50, 14));
        QCOMPARE(QApplication::focusWidget(), ok);

        QLabel* icon = nullptr;
        // The icon is the label whose pixmap is not null; if several labels had one, the last
        // found would be kept.
        for (QLabel* label : about.findChildren<QLabel*>()) {
            if (!label->pixmap().isNull()) {
                icon = label;
            }
        }
        QVERIFY(icon != nullptr);
        // The icon's position comes from the template, but its size is 32 by 32 pixels rather than
        // the converted 20 by 20 units.
        QCOMPARE(icon->geometry(), QRect(units.Rect(11, 17, 20, 20).topLeft(), QSize(32, 32)));
        QVERIFY(about.windowIcon().availableSizes().contains(QSize(16, 16)));
    }
};

int RunLayoutTests(int argc, char** argv) {
    LayoutTest test;
    return QTest::qExec(&test, argc, argv);
}

}  // namespace kestrel::test

#include "layout_test.moc"
