/*
 * Runs one job at a time on a QtConcurrent thread while the calling thread keeps serving events,
 * and keeps the progress bar, the Cancel button and the closing note of this widget row in step
 * with it. The job and the UI thread share only a Worker held by a shared pointer. The job writes
 * progress and messages into it, and the UI thread writes the cancel flag. A 100 ms timer polls
 * the progress into the bar. After the job ends, Run shows the collected messages and turns
 * OperationCancelled into a note and a false result.
 */
#include "ui/background_work.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include <QBoxLayout>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include "ui/message_box.h"

namespace kestrel {

namespace {

// Work shorter than this shows no progress bar.
constexpr int kQuietMs = 500;
// ShowProgress polls on this period, so the bar trails the job's reports by at most this long.
constexpr int kTickMs = 100;
// The bar counts in this many steps whatever the job's own total, so totals above the int range
// still fit.
constexpr int kBarSteps = 1000;
// How long the "Cancelled" note stays before it hides itself.
constexpr int kNoteMs = 10000;
constexpr const char* kCancelledNote = "Cancelled: the files are as they were.";

}  // namespace

// The operation's side of the user-interface port: messages wait for the end
// of the run, progress and the cancel travel through atomics.
struct BackgroundWork::Worker : UserInterface {
    // Run sets and restores the wait cursor itself, so the job's busy calls have nothing left to
    // do.
    void BeginBusy() override {}
    void EndBusy() override {}
    // Called on the worker thread, so the list is guarded; Run shows the entries only after the
    // job has ended.
    void ShowMessage(const std::string& text, const std::string& details) override {
        const std::lock_guard lock(mutex);
        messages.emplace_back(text, details);
    }
    // Runs on the worker thread; ShowProgress reads the two atomics separately and clamps done to
    // total in case it pairs values from different reports.
    void Progress(std::uint64_t doneNow, std::uint64_t totalNow) override {
        total.store(totalNow);
        done.store(doneNow);
        // KESTREL_PROGRESS_PAUSE_MS slows every step by that many
        // milliseconds, so that a test on a fast disk can see the bar and
        // press Cancel mid-way; unset, it costs nothing.
        static const int pauseMs = [] {
            const char* text = std::getenv("KESTREL_PROGRESS_PAUSE_MS");
            return text != nullptr ? std::max(0, std::atoi(text)) : 0;
        }();
        if (pauseMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        }
    }
    bool Cancelled() override { return cancelled.load(); }
    bool CanCancel() const override { return true; }

    // The job writes these three atomics and ShowProgress reads them.
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0};
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> messages;
    // Set on the worker when the job throws; Run reads it only after the future has finished.
    std::exception_ptr failure;
};

BackgroundWork::BackgroundWork(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("backgroundWork"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    bar = new QProgressBar(this);
    bar->setObjectName(QStringLiteral("workProgress"));
    bar->setAccessibleName(QStringLiteral("Progress"));
    // The range is switched to 0..0, a busy bar, while no total is known, and back to this range
    // once one is.
    bar->setRange(0, kBarSteps);
    bar->hide();
    cancel = new QPushButton(QStringLiteral("Ca&ncel"), this);
    cancel->setObjectName(QStringLiteral("workCancel"));
    cancel->setCursor(Qt::ArrowCursor);
    cancel->hide();
    note = new QLabel(this);
    note->setObjectName(QStringLiteral("workNote"));
    note->setTextFormat(Qt::PlainText);
    note->hide();
    bar->setMinimumWidth(160);
    layout->addWidget(bar, 1);
    layout->addWidget(cancel);
    layout->addWidget(note, 1);
    // The timer runs only during Run; it is started there and stopped when the job ends.
    ticks = new QTimer(this);
    ticks->setInterval(kTickMs);
    connect(ticks, &QTimer::timeout, this, &BackgroundWork::ShowProgress);
    connect(cancel, &QPushButton::clicked, this, &BackgroundWork::Cancel);
}

// The job may still hold the Worker after this widget is gone, so it is asked to stop and then
// awaited before the members go away.
BackgroundWork::~BackgroundWork() {
    if (state) {
        state->cancelled.store(true);
    }
    watcher.waitForFinished();
}

// With several BackgroundWork widgets in the window, the first one findChild meets is returned.
BackgroundWork* BackgroundWork::Of(QWidget* window) {
    return window == nullptr ? nullptr
                             : window->findChild<BackgroundWork*>(QString(), Qt::FindChildrenRecursively);
}

// With no BackgroundWork in the owner's window, a hidden one parented to owner is used; Run blocks
// until the job ends, so this stack object outlives the run.
bool BackgroundWork::RunFor(QWidget* owner, const Job& job, bool cancellable) {
    if (BackgroundWork* work = Of(owner == nullptr ? nullptr : owner->window())) {
        return work->Run(job, cancellable);
    }
    BackgroundWork alone(owner);
    alone.hide();
    return alone.Run(job, cancellable);
}

void BackgroundWork::WaitFirst(std::function<void()> wait) {
    waits.push_back(std::move(wait));
}

// A second call while a job runs, for example from a nested event loop, returns false without
// starting anything.
bool BackgroundWork::Run(const Job& job, bool cancellable) {
    if (state) {
        return false;  // the controls that start work are off while it runs
    }
    auto worker = std::make_shared<Worker>();
    state = worker;
    // Waits left from an earlier run are dropped so that only Starting's receivers for this run
    // add waits.
    waits.clear();
    emit Starting();
    // The moved-from vector is cleared so that it is definitely empty before the next run.
    std::vector<std::function<void()>> before = std::move(waits);
    waits.clear();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    note->hide();
    // Cancel is there from the start; the bar joins it once the work lasts.
    cancel->setEnabled(cancellable);
    cancel->setVisible(cancellable);
    bar->setValue(0);
    elapsed.start();
    ticks->start();
    // The worker and the waits are captured by value, so the thread keeps them alive even while
    // this widget is being destroyed.
    watcher.setFuture(QtConcurrent::run([worker, job, before = std::move(before)] {
        try {
            for (const auto& wait : before) {
                wait();
            }
            job(*worker);
        } catch (...) {
            worker->failure = std::current_exception();
        }
    }));
    // Only after this returns may the Worker's messages and failure be read without the job still
    // writing them.
    WaitForEnd();
    ticks->stop();
    bar->hide();
    cancel->hide();
    QGuiApplication::restoreOverrideCursor();
    // The state is reset before Ended, so Running() is already false for Ended's receivers and for
    // message boxes opened afterwards.
    state.reset();
    emit Ended();
    for (const auto& [text, details] : worker->messages) {
        ShowMessageBox(QString::fromLocal8Bit(text), QMessageBox::Warning, window(),
                       QString::fromLocal8Bit(details));
    }
    // Only OperationCancelled is caught here; any other exception leaves Run after the UI has been
    // restored.
    if (worker->failure) {
        try {
            std::rethrow_exception(worker->failure);
        } catch (const OperationCancelled&) {
            note->setText(QString::fromLatin1(kCancelledNote));
            note->show();
            QTimer::singleShot(kNoteMs, note, &QWidget::hide);
            return false;
        }
    }
    return true;
}

// A second press, or a call after the job has ended, changes nothing; the button is greyed so the
// request is seen as taken.
void BackgroundWork::Cancel() {
    if (state) {
        state->cancelled.store(true);
        cancel->setEnabled(false);
    }
}

void BackgroundWork::WaitForEnd() {
    while (watcher.isRunning()) {
        QEventLoop loop;
        // The state is checked again after connecting: a job that finishes between the loop test
        // and the connect would otherwise leave exec waiting for a signal already sent.
        connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
        if (!watcher.isRunning()) {
            break;
        }
        loop.exec();
    }
}

// Nothing shows during the first kQuietMs of a run; after that both the bar and Cancel are shown
// at each tick.
void BackgroundWork::ShowProgress() {
    if (!state || elapsed.elapsed() < kQuietMs) {
        return;
    }
    const std::uint64_t total = state->total.load();
    const std::uint64_t done = state->done.load();
    if (total == 0) {
        bar->setRange(0, 0);  // busy, with no measure yet
    } else {
        bar->setRange(0, kBarSteps);
        // For example, done 250 of total 1000 gives 250 * 1000 / 1000 = 250 steps, a quarter bar;
        // done above total is capped at a full bar.
        bar->setValue(static_cast<int>(std::min(done, total) * kBarSteps / total));
    }
    bar->show();
    cancel->show();
}

}  // namespace kestrel
