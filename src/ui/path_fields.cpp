/*
 * Helpers for the dialog's path fields. A validator strips line breaks so that pasted text stays
 * on one line, and an event filter lets a line edit take a dropped local file, showing its path
 * with native separators. A lookup finds a client folder's map and statics files, falling back to
 * the lowest map number present when the preferred facet has no map.
 */
#include "ui/path_fields.h"

#include <map>
#include <optional>

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QRegularExpression>
#include <QUrl>

#include "formats/client_files.h"
#include "formats/file_detection.h"

namespace kestrel {

namespace {

// Matches carriage return, line feed and the Unicode line and paragraph separators; it is built
// once on first use and then shared.
const QRegularExpression& LineBreaks() {
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]"));
    return breaks;
}

// Only the first URL counts, and only when it names a local file; the result is empty otherwise,
// which callers test to decide whether to accept the drag.
QString DroppedFile(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) {
        return {};
    }
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty() || !urls.front().isLocalFile()) {
        return {};
    }
    return urls.front().toLocalFile();
}

}  // namespace

// Never rejects: breaks are removed and the rest is Acceptable, e.g. "a\nb" with the cursor at 3
// becomes "ab" with the cursor at 2.
QValidator::State OneLineValidator::validate(QString& input, int& position) const {
    if (input.contains(LineBreaks())) {
        // The cursor keeps its place among the characters that remain.
        const int before = int(input.left(position).remove(LineBreaks()).size());
        input.remove(LineBreaks());
        position = before;
    }
    return Acceptable;
}

bool FileDropFilter::eventFilter(QObject* watched, QEvent* event) {
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (edit == nullptr) {
        return false;
    }
    // Accepting the move as well as the enter keeps the drop coming to the edit; a drag without a
    // local file falls through to the edit's own handling.
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!DroppedFile(drag->mimeData()).isEmpty()) {
            drag->acceptProposedAction();
            return true;
        }
    } else if (event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        const QString file = DroppedFile(drop->mimeData());
        if (!file.isEmpty()) {
            // The dropped path replaces the whole text, and focus moves to the edit so the user
            // sees it.
            edit->setText(QDir::toNativeSeparators(file));
            edit->setFocus(Qt::OtherFocusReason);
            drop->acceptProposedAction();
            return true;
        }
    }
    return false;
}

// When neither facet yields a map, all three paths come back empty; any file not found is an empty
// string.
ClientFolderFiles FindClientFiles(const QString& folder, int preferredFacet) {
    const std::filesystem::path directory(folder.toLocal8Bit().toStdString());
    ClientFiles files = kestrel::FindClientFiles(directory, preferredFacet);
    if (!files.map) {
        const std::optional<int> lowest = LowestMapNumberIn(directory);
        if (!lowest) {
            return {};
        }
        files = kestrel::FindClientFiles(directory, *lowest);
    }
    const auto shown = [](const std::optional<std::filesystem::path>& path) {
        return path ? QDir::toNativeSeparators(QString::fromLocal8Bit(path->string())) : QString();
    };
    return {shown(files.map), shown(files.staticsIndex), shown(files.staticsData)};
}

}  // namespace kestrel
