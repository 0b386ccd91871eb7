#pragma once

#include <array>
#include <optional>

#include <QString>

#include "operations/settings_fields.h"

namespace kestrel {

// The fields' texts as the dialog last closed with them, kept in the user's
// settings (QSettings of "Kestrel"), one entry per field by its command-line
// name.
using FieldTexts = std::array<QString, kFieldCount>;

void RememberFields(const FieldTexts& texts);
// The remembered texts; a field never remembered is nullopt.
std::array<std::optional<QString>, kFieldCount> RecallFields();

// The transplant box's fields and its choice of statics, kept beside the
// form's.
struct TransplantTexts {
    QString staticsIndex;
    QString staticsData;
    QString client;
    bool addStatics = false;  // Add statics rather than Replace statics
};
void RememberTransplant(const TransplantTexts& texts);
// The remembered box; nullopt when it was never remembered.
std::optional<TransplantTexts> RecallTransplant();

// Forgets the form's fields and the transplant box's.
void ForgetFields();

}  // namespace kestrel
