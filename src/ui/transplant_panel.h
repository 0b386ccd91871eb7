#pragma once

#include <QWidget>

#include "operations/copy_settings.h"
#include "operations/transplant/statics_transplant.h"
#include "operations/transplant/transplant.h"

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kestrel {

// The transplant of the rectangle, offsets and source files of settings into
// settings.destMapPath and the statics files destIndex and destData (paths in
// the local encoding), in mode; the sizes given in settings stand for maps
// whose files do not tell theirs. No journal directory, client or ui is set.
TransplantRequest TransplantRequestFor(const CopySettings& settings, const std::string& destIndex,
                                       const std::string& destData, StaticsMode mode);

// The controls of the transplant below the dialog template: the destination's
// statics index and data, replace or add, and the button. They come after the
// template's controls in the tab order, with mnemonics of their own (R, D, T).
class TransplantPanel : public QWidget {
    Q_OBJECT

public:
    // The panel's height in the dialog units of the template it extends.
    static constexpr int kHeightUnits = 62;

    // Places the panel in dialog below the form, top pixels from the top and
    // width pixels wide; the dialog makes room for it.
    TransplantPanel(QWidget& dialog, int top, int width);

    QLineEdit* IndexEdit() const { return indexEdit; }
    QLineEdit* DataEdit() const { return dataEdit; }
    QRadioButton* ReplaceButton() const { return replace; }
    QRadioButton* AddButton() const { return add; }
    QPushButton* TransplantButton() const { return button; }
    // The destination client's folder; empty for no check of the tiles.
    QLineEdit* ClientEdit() const { return clientEdit; }
    StaticsMode Mode() const;

    // Transplants the rectangle of settings from the source map and statics
    // named in settings into settings.destMapPath and the panel's statics
    // files, as one change, and shows the summary, or why it failed, over
    // the panel's dialog. With a destination client, the tiles the transplant
    // would write that the client lacks are listed first, with Continue and
    // Cancel.
    void Run(const CopySettings& settings);

    // With a destination client: whether Copy Map of settings may go on,
    // after asking (Continue / Cancel) when the client lacks land tiles it
    // would write, or after showing why the client folder cannot be used.
    // True without a client.
    bool CopyMapMayGoOn(const CopySettings& settings);

private:
    QLineEdit* indexEdit = nullptr;
    QLineEdit* dataEdit = nullptr;
    QRadioButton* replace = nullptr;
    QRadioButton* add = nullptr;
    QPushButton* button = nullptr;
    QLineEdit* clientEdit = nullptr;
};

}  // namespace kestrel
