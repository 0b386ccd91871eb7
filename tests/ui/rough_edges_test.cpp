/*
 * Checks how the main dialog handles odd input: a write into a pipe whose reader closes early, F1
 * pressed inside a modal message box, a very long path in a message, and line breaks pasted into a
 * one-line field. Each slot builds its own dialog after init has cleared the remembered fields.
 * The pipe test runs this same executable again as a child process in its copy-statics mode. The
 * failing write therefore happens in that child, and the test reads the messages the child printed
 * from its standard output.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include "sample/sample_world.h"
#include "support/temp_dir.h"
#include "ui/context_help.h"
#include "ui/main_dialog.h"
#include "ui/message_box.h"
#include "ui/remembered_fields.h"
#include "ui_test_main.h"
#include "ui_test_support.h"

namespace kestrel::test {

namespace {

// The test reads exactly this many bytes from the pipe and then closes it, so the dialog's later
// writes find no reader. The test also requires that the full count arrives before the close.
constexpr int kReaderBytes = 100;

// The label of a message box that shows text.
QLabel* TextLabel(QWidget* box) {
    // Returns the first child label whose text holds a '/'. The long-path message always contains
    // one. Returns nullptr when no label does.
    for (QLabel* label : box->findChildren<QLabel*>()) {
        if (label->text().contains(QChar(u'/'))) {
            return label;
        }
    }
    return nullptr;
}

}  // namespace

class RoughEdgesTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init before every slot, so paths left in the fields by one test never appear
    // in the next test's dialog.
    void init() { ForgetFields(); }

    // The items script is a pipe whose reader leaves after 100 bytes: the
    // write fails, the dialog says so and stays.
    void aPipeWhoseReaderLeavesIsReportedAndTheDialogStays() {
        TempDir world;
        SampleWorldOptions options;
        options.blockColumns = 16;
        WriteSampleWorld(world.Path(), options);
        const std::string fifo = world.File("items.wsc");
        // Turns the items script path into a FIFO readable and writable only by its owner. The
        // child's open for writing then blocks until this test opens the read end.
        QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);

        QProcess child;
        // main sends a five-argument call that starts with kCopyStaticsInto to CopyStaticsInto.
        // The child fills the items, index and data fields from these paths and presses Copy
        // Statics.
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(kCopyStaticsInto), QString::fromStdString(fifo),
                     QString::fromStdString(world.File("staidx0.mul")),
                     QString::fromStdString(world.File("statics0.mul"))});
        QVERIFY(child.waitForStarted());
        // Opening blocks until the dialog opens the pipe for writing.
        const int reader = ::open(fifo.c_str(), O_RDONLY);
        QVERIFY(reader >= 0);
        char bytes[kReaderBytes];
        int taken = 0;
        // A pipe read may return fewer bytes than asked for, so the loop keeps reading. End of
        // file (0) or an error (-1) stops it early and leaves taken short, which fails the
        // comparison below.
        while (taken < kReaderBytes) {
            const ssize_t got = ::read(reader, bytes + taken, std::size_t(kReaderBytes - taken));
            if (got <= 0) {
                break;
            }
            taken += int(got);
        }
        ::close(reader);
        QCOMPARE(taken, kReaderBytes);
        QVERIFY(child.waitForFinished(60000));

        // A normal exit with code 0 shows the child was not killed by the failed write;
        // CopyStaticsInto itself always returns 0.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        const QString shown = QString::fromLocal8Bit(child.readAllStandardOutput());
        // The child prints each message on its own line, so the error message comes first and
        // names the FIFO path.
        QVERIFY2(shown.startsWith(QStringLiteral("An unknown error occurred while accessing ") +
                                  QString::fromStdString(fifo)),
                 qPrintable(shown));
        // The last line printed is the dialog's visibility after the copy returned, so "yes" means
        // the failure did not close it.
        QVERIFY2(shown.endsWith(QStringLiteral("dialog still open: yes\n")), qPrintable(shown));
    }

    // F1 in a message box over the dialog: the box has no help of its own,
    // and the dialog's must not open behind it (nor a second box).
    void f1InAMessageBoxOpensNothingMore() {
        int tried = 0;
        // The help directory does not exist, and the launcher only counts calls and claims
        // success. While the box is up, tried must stay 0.
        ContextHelp help(QStringLiteral("/nonexistent/bin"), [&](const QUrl&) {
            ++tried;
            return true;
        });
        help.Install();
        MainDialog dialog;
        QVERIFY(ShowActive(dialog));
        int boxes = 0;
        // The first lambda opens the modal warning; the second receives the box while it is
        // showing.
        const bool seen = WhileModal(
            [&] { ShowMessageBox(QStringLiteral("Failed to launch help."), QMessageBox::Warning, &dialog); },
            [&](QWidget* box) {
                MessageRecorder recorder;
                // Three F1 presses go to whichever widget has focus inside the box. A help box or
                // a help-failure message would be counted by the recorder.
                for (int press = 0; press < 3; ++press) {
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
                }
                boxes = int(recorder.messages.size());
                // The box must still be the active modal widget, so no second modal window took
                // its place.
                QCOMPARE(QApplication::activeModalWidget(), box);
            });
        QVERIFY(seen);
        QCOMPARE(boxes, 0);
        QCOMPARE(tried, 0);
        // F1 in the dialog itself still asks for its help.
        MessageRecorder recorder;
        // Outside the box, F1 in a field does try the help. With the missing directory this yields
        // exactly the help-launch-failed message.
        QTest::keyClick(dialog.Edit(SettingsField::MaxX), Qt::Key_F1);
        QCOMPARE(recorder.Texts(), QStringList(QString::fromLatin1(kHelpLaunchFailedMessage)));
    }

    // A 790-character path in a message shows whole, wrapped inside the box
    // and the box inside the screen.
    void aLongPathInAMessageWrapsWithinTheScreen() {
        QString path = QStringLiteral("/home/builder/shard");
        // The path starts at 19 characters and grows by 14 per step until it reaches at least 780.
        // That takes 55 steps and gives 789; the file name then brings it to 798.
        while (path.size() < 780) {
            path += QStringLiteral("/deeper-folder");
        }
        path += QStringLiteral("/map0.mul");
        const QString text = QStringLiteral("Disk full while accessing %1.").arg(path);
        MainDialog dialog;
        QVERIFY(ShowActive(dialog));
        QRect screen;
        QRect boxFrame;
        QString shown;
        QRect needed;
        QRect label;
        const bool seen =
            WhileModal([&] { ShowMessageBox(text, QMessageBox::Critical, &dialog); },
                       [&](QWidget* box) {
                           // The geometry is collected inside the callback, while the box is still
                           // shown.
                           screen = box->screen()->availableGeometry();
                           boxFrame = box->frameGeometry();
                           QLabel* textLabel = TextLabel(box);
                           QVERIFY(textLabel != nullptr);
                           shown = textLabel->text();
                           label = textLabel->contentsRect();
                           // As the label lays its text out.
                           const int flags = textLabel->wordWrap() ? Qt::TextWordWrap : 0;
                           needed = textLabel->fontMetrics().boundingRect(
                               label, flags | Qt::AlignLeft, shown);
                       });
        QVERIFY(seen);
        // The shown text must equal the full message, so nothing was elided.
        QCOMPARE(shown, text);
        QVERIFY2(needed.width() <= label.width(),
                 qPrintable(QStringLiteral("%1 > %2").arg(needed.width()).arg(label.width())));
        QVERIFY(needed.height() <= label.height());
        // The box's frame, title bar included, must lie inside the screen's available area.
        QVERIFY2(screen.contains(boxFrame),
                 qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6")
                                .arg(boxFrame.x())
                                .arg(boxFrame.y())
                                .arg(boxFrame.width())
                                .arg(boxFrame.height())
                                .arg(screen.width())
                                .arg(screen.height())));
    }

    // Line breaks pasted into a one-line field are dropped; blanks stay.
    void pastedLineBreaksAreDroppedAndBlanksKept_data() {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("kept");
        // In each row, the carriage returns and line feeds are removed; spaces and tabs, even at
        // the ends, are kept.
        QTest::newRow("trailing line end") << "shard/out.wsc\n"
                                           << "shard/out.wsc";
        QTest::newRow("CR LF and blanks") << " my shard/out put.wsc \r\n"
                                          << " my shard/out put.wsc ";
        QTest::newRow("break inside") << "shard/\nout.wsc"
                                      << "shard/out.wsc";
        QTest::newRow("tabs stay") << "a\tb"
                                   << "a\tb";
    }
    void pastedLineBreaksAreDroppedAndBlanksKept() {
        QFETCH(QString, pasted);
        QFETCH(QString, kept);
        MainDialog dialog;
        QVERIFY(ShowActive(dialog));
        QLineEdit* edit = dialog.Edit(SettingsField::ItemsPath);
        // The field starts empty and focused, so the pasted text is its whole content.
        edit->clear();
        edit->setFocus();
        QGuiApplication::clipboard()->setText(pasted);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit->text(), kept);
        // The cursor ends after the pasted text, for example at 13 for "shard/out.wsc".
        QCOMPARE(edit->cursorPosition(), int(kept.size()));
    }
};

// ui_test_main's suite table calls this under the name "edges".
int RunRoughEdgesTests(int argc, char** argv) {
    RoughEdgesTest test;
    return QTest::qExec(&test, argc, argv);
}

}  // namespace kestrel::test

#include "rough_edges_test.moc"
