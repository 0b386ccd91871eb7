#include "ui/message_box.h"

#include <utility>

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace kestrel {

namespace {

MessageBoxHook& Hook() {
    static MessageBoxHook hook;
    return hook;
}

QuestionHook& Question() {
    static QuestionHook hook;
    return hook;
}

// Gives the keyboard back to the window a closed box stood over: a window
// manager does not always do so itself, and keys then reach no window.
void GiveFocusBack(QWidget* owner) {
    if (owner != nullptr && owner->window()->isVisible()) {
        owner->window()->activateWindow();
    }
}

}  // namespace

QString TitleFromProgramPath(const QString& programPath) {
    return QFileInfo(programPath).completeBaseName();
}

QString ApplicationTitle() {
    return TitleFromProgramPath(QCoreApplication::applicationFilePath());
}

void ShowMessageBox(const QString& text, QMessageBox::Icon icon, QWidget* owner,
                    const QString& details) {
    if (owner == nullptr) {
        owner = QApplication::activeModalWidget();
    }
    if (owner == nullptr) {
        owner = QApplication::activeWindow();
    }
    ShownMessage message{ApplicationTitle(), text, icon, owner, details};
    if (Hook()) {
        Hook()(message);
        return;
    }
    QMessageBox box(icon, message.caption, text, QMessageBox::Ok, owner);
    // The box wraps only rich text by itself; a long path would run past its
    // edge, and the path's end is the part that tells which file is meant.
    // Wrapped, a word longer than the line breaks anywhere.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        label->setWordWrap(true);
    }
    box.setWindowModality(Qt::ApplicationModal);
    if (!details.isEmpty()) {
        box.setDetailedText(details);
    }
    box.exec();
    GiveFocusBack(owner);
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
    return std::exchange(Hook(), std::move(hook));
}

bool AskToContinue(const QString& text, QWidget* owner) {
    if (owner == nullptr) {
        owner = QApplication::activeModalWidget();
    }
    if (owner == nullptr) {
        owner = QApplication::activeWindow();
    }
    const ShownMessage message{ApplicationTitle(), text, QMessageBox::Warning, owner, QString()};
    if (Question()) {
        return Question()(message);
    }
    QMessageBox box(QMessageBox::Warning, message.caption, text, QMessageBox::NoButton, owner);
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        label->setWordWrap(true);
    }
    QPushButton* proceed = box.addButton(QStringLiteral("&Continue"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(cancel);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    GiveFocusBack(owner);
    return box.clickedButton() == proceed;
}

QuestionHook SetQuestionHook(QuestionHook hook) {
    return std::exchange(Question(), std::move(hook));
}

}  // namespace kestrel
