/*
 * Stores and recalls the dialog's field texts and the transplant box's state with QSettings under
 * organisation and application "Kestrel", in the groups "fields" and "transplant". Each call opens
 * its own QSettings, and the writers sync before returning so the values reach storage at once.
 * Fields are keyed by their command-line option without its two leading characters.
 */
#include "ui/remembered_fields.h"

#include <QSettings>

namespace kestrel {

namespace {

constexpr const char* kGroup = "fields";
constexpr const char* kTransplantGroup = "transplant";

const QString kOrganisation = QStringLiteral("Kestrel");
const QString kApplication = QStringLiteral("Kestrel");

// "--source-map" is stored as "source-map".
QString KeyOf(const FieldDescription& field) {
    // mid(2) drops the first two characters, so every option is taken to begin with "--"; the
    // explicit size means the option's text need not end in a null character.
    return QString::fromLatin1(field.option.data(), qsizetype(field.option.size())).mid(2);
}

}  // namespace

void RememberFields(const FieldTexts& texts) {
    QSettings settings(kOrganisation, kApplication);
    settings.beginGroup(QString::fromLatin1(kGroup));
    // Only fields listed in kSettingsFields are written, each read from texts at its field's
    // index.
    for (const FieldDescription& field : kSettingsFields) {
        settings.setValue(KeyOf(field), texts[std::size_t(field.field)]);
    }
    settings.endGroup();
    settings.sync();
}

std::array<std::optional<QString>, kFieldCount> RecallFields() {
    std::array<std::optional<QString>, kFieldCount> texts;
    QSettings settings(kOrganisation, kApplication);
    settings.beginGroup(QString::fromLatin1(kGroup));
    for (const FieldDescription& field : kSettingsFields) {
        const QVariant value = settings.value(KeyOf(field));
        // isValid tells a key never stored from one stored empty, so a field remembered as ""
        // comes back as "" and not nullopt.
        if (value.isValid()) {
            texts[std::size_t(field.field)] = value.toString();
        }
    }
    return texts;
}

void RememberTransplant(const TransplantTexts& texts) {
    QSettings settings(kOrganisation, kApplication);
    settings.beginGroup(QString::fromLatin1(kTransplantGroup));
    settings.setValue(QStringLiteral("statics-index"), texts.staticsIndex);
    settings.setValue(QStringLiteral("statics-data"), texts.staticsData);
    settings.setValue(QStringLiteral("client"), texts.client);
    // On recall, anything but "add", including a missing value, means Replace.
    settings.setValue(QStringLiteral("statics"),
                      texts.addStatics ? QStringLiteral("add") : QStringLiteral("replace"));
    settings.endGroup();
    settings.sync();
}

std::optional<TransplantTexts> RecallTransplant() {
    QSettings settings(kOrganisation, kApplication);
    settings.beginGroup(QString::fromLatin1(kTransplantGroup));
    // An empty group means nothing was remembered or ForgetFields ran since; with any key present,
    // missing ones default to empty strings.
    if (settings.childKeys().isEmpty()) {
        return std::nullopt;
    }
    TransplantTexts texts;
    texts.staticsIndex = settings.value(QStringLiteral("statics-index")).toString();
    texts.staticsData = settings.value(QStringLiteral("statics-data")).toString();
    texts.client = settings.value(QStringLiteral("client")).toString();
    texts.addStatics = settings.value(QStringLiteral("statics")).toString() == QStringLiteral("add");
    return texts;
}

// Only these two groups are removed; other keys of the application stay.
void ForgetFields() {
    QSettings settings(kOrganisation, kApplication);
    settings.remove(QString::fromLatin1(kGroup));
    settings.remove(QString::fromLatin1(kTransplantGroup));
    settings.sync();
}

}  // namespace kestrel
