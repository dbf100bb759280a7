// One language per window: the explorer speaks Russian where the locale is Russian and English
// elsewhere, in its own texts, the chart's, the core's messages it shows and Qt's own dialogs.
#pragma once

#include <QLocale>
#include <QString>

#include <memory>
#include <string>
#include <vector>

class QTranslator;

enum class WindowLanguage { Russian, English };

WindowLanguage LanguageOf(const QLocale& locale);

// Installs what makes every text of the explorer speak `language` and removes it again when
// destroyed; made after the QApplication and before the window. The explorer's own texts are
// written in Russian (their English translation is built in), the chart's in English (their
// Russian translation is built in). Qt's own texts (file dialogs, standard buttons) come from
// Qt's translation files (Debian's qt6-translations-l10n); without them they stay English.
class WindowTranslations {
public:
    explicit WindowTranslations(WindowLanguage language);
    ~WindowTranslations();
    WindowTranslations(const WindowTranslations&) = delete;
    WindowTranslations& operator=(const WindowTranslations&) = delete;

    // Whether Qt's own texts were found in the language (always so for English).
    bool QtTranslated() const { return qtTranslated_; }

private:
    std::vector<std::unique_ptr<QTranslator>> installed_;
    bool qtTranslated_ = false;
};

// A message of the core (a refused file's reason, an I/O failure, a skipped cell's reason) in the
// window's language. The core writes its messages in Russian or in English; the ones it can
// give are known here, with their variable parts (a number, a name, a nested reason), and any
// other is shown as it is.
QString CoreMessageText(const std::string& message);

// A results column's header, by its name in the CSV (SweepColumns()), in the window's language;
// the name itself for a column not known here.
QString ColumnHeader(const std::string& name);
