#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kestrel {

// How an operation reaches the user: a busy indicator and a message. Each
// front end implements it (a busy cursor and a message box, or standard
// error).
class UserInterface {
public:
    virtual ~UserInterface();

    virtual void BeginBusy() = 0;
    virtual void EndBusy() = 0;
    // A warning for the user, shown with an exclamation icon where there is
    // one. details is empty, or says more for whoever wants to know, e.g.
    // "PATH: REASON" for a file that could not be opened.
    virtual void ShowMessage(const std::string& text, const std::string& details) = 0;

    // How far the operation has come: done of total units of the whole
    // operation (cells or blocks), 0 <= done <= total. Called at coarse
    // intervals, from the thread that runs the operation. Shows nothing by
    // default.
    virtual void Progress(std::uint64_t done, std::uint64_t total);
    // Whether the user asked the operation to stop; asked from the thread
    // that runs the operation. Never, by default.
    virtual bool Cancelled();
    // Whether the user can ask the operation to stop at all (Cancelled may
    // turn true). An operation keeps what a cancel would need to put back
    // only then. No, by default.
    virtual bool CanCancel() const;
};

// Leaves an operation that the user cancelled; what() is "Cancelled.". An
// operation that changes files puts every byte back before it lets this out.
class OperationCancelled : public std::runtime_error {
public:
    OperationCancelled();
};

// Reports done of total to ui (none: nothing), then throws
// OperationCancelled when the user asked to stop.
void ReportProgress(UserInterface* ui, std::uint64_t done, std::uint64_t total);

// Begins the busy indicator on construction and ends it exactly once: at
// End(), or when the guard is destroyed, also while an exception unwinds.
class BusyIndicator {
public:
    explicit BusyIndicator(UserInterface& ui);
    ~BusyIndicator();
    BusyIndicator(const BusyIndicator&) = delete;
    BusyIndicator& operator=(const BusyIndicator&) = delete;

    void End();

private:
    UserInterface& ui;
    bool active;
};

}  // namespace kestrel
