#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QWidget>

#include "operations/user_interface.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace kestrel {

// Runs the dialog's operations on a worker thread, one at a time, while the
// window goes on answering and repainting: a Cancel button shows while work
// that can be cancelled runs, and a progress bar (both in this widget, a row
// of the dialog) joins it when the work takes more than half a second, fed by
// the progress the operation reports.
class BackgroundWork : public QWidget {
    Q_OBJECT

public:
    using Job = std::function<void(UserInterface& ui)>;

    explicit BackgroundWork(QWidget* parent = nullptr);
    // Cancels running work and waits for it.
    ~BackgroundWork() override;

    // The one in window, or null.
    static BackgroundWork* Of(QWidget* window);

    // Runs job on a worker thread and returns when it has ended, events being
    // served meanwhile. Emits Starting first (on this thread), and the job
    // waits for what the receivers asked to wait for (WaitFirst). The wait
    // cursor shows throughout; the messages the job gives ui are shown over
    // the window after it ended and the cursor is back. Returns true when the
    // job ended, false when it was cancelled (OperationCancelled: a note says
    // that the files are as they were); rethrows anything else it threw.
    // cancellable: whether Cancel is offered.
    bool Run(const Job& job, bool cancellable = true);
    // Runs job through the BackgroundWork of owner's window, or one made for
    // this run.
    static bool RunFor(QWidget* owner, const Job& job, bool cancellable = true);

    bool Running() const { return state != nullptr; }
    // Asks the running job to stop.
    void Cancel();
    // Serves events until the running job has ended.
    void WaitForEnd();
    // Called on the worker before the job starts; only from Starting.
    void WaitFirst(std::function<void()> wait);

    QProgressBar* Bar() const { return bar; }
    QPushButton* CancelButton() const { return cancel; }
    // The note left by the last run ("Cancelled: ...").
    QLabel* Note() const { return note; }

signals:
    void Starting();
    void Ended();

private:
    struct Worker;

    void ShowProgress();

    QProgressBar* bar = nullptr;
    QPushButton* cancel = nullptr;
    QLabel* note = nullptr;
    QTimer* ticks = nullptr;
    QElapsedTimer elapsed;
    QFutureWatcher<void> watcher;
    std::shared_ptr<Worker> state;
    std::vector<std::function<void()>> waits;
};

}  // namespace kestrel
