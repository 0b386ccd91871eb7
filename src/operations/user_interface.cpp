/*
 * Gives UserInterface its quiet defaults, lets ReportProgress pass progress to an optional
 * interface and turn a stop request into OperationCancelled, and pairs each BeginBusy of
 * BusyIndicator with a single EndBusy.
 */
#include "operations/user_interface.h"

namespace kestrel {

UserInterface::~UserInterface() = default;

void UserInterface::Progress(std::uint64_t, std::uint64_t) {}

bool UserInterface::Cancelled() {
    return false;
}

bool UserInterface::CanCancel() const {
    return false;
}

OperationCancelled::OperationCancelled() : std::runtime_error("Cancelled.") {}

void ReportProgress(UserInterface* ui, std::uint64_t done, std::uint64_t total) {
    if (ui == nullptr) {
        return;
    }
    ui->Progress(done, total);
    if (ui->Cancelled()) {
        throw OperationCancelled();
    }
}

BusyIndicator::BusyIndicator(UserInterface& ui) : ui(ui), active(true) {
    ui.BeginBusy();
}

BusyIndicator::~BusyIndicator() {
    End();
}

void BusyIndicator::End() {
    // Cleared before EndBusy, so End followed by the destructor ends once.
    if (active) {
        active = false;
        ui.EndBusy();
    }
}

}  // namespace kestrel
